#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "metrics/ZOREncodedMetricEntry.h"

// One batch in memory: the encoded entries in the order added, their summed message sizes, and
// the device fields the enqueue step stamps on it before it is encoded. Not locked: its running
// batch creator's lock, then its one enqueue operation, guard it.
class ZORMetricBatch {
 public:
  using DeviceInfoMap = std::map<std::string, std::string>;

  // Appends the entry and adds its byteSize() to batchSizeInBytes().
  void addEncodedMetricEntry(std::shared_ptr<const ZOREncodedMetricEntry> entry);
  // The entry at `index` (< encodedMetricEntryCount()).
  const std::shared_ptr<const ZOREncodedMetricEntry>& encodedMetricEntryAtIndex(
      size_t index) const {
    return encodedMetricEntries_.at(index);
  }
  size_t encodedMetricEntryCount() const { return encodedMetricEntries_.size(); }
  const std::vector<std::shared_ptr<const ZOREncodedMetricEntry>>& encodedMetricEntries() const {
    return encodedMetricEntries_;
  }

  int64_t batchSizeInBytes() const { return batchSizeInBytes_; }
  void setBatchSizeInBytes(int64_t value) { batchSizeInBytes_ = value; }
  bool containsUserMetrics() const { return containsUserMetrics_; }
  void setContainsUserMetrics(bool value) { containsUserMetrics_ = value; }

  const std::optional<std::string>& deviceSerialNumber() const { return deviceSerialNumber_; }
  void setDeviceSerialNumber(std::optional<std::string> value) {
    deviceSerialNumber_ = std::move(value);
  }
  const std::optional<std::string>& deviceType() const { return deviceType_; }
  void setDeviceType(std::optional<std::string> value) { deviceType_ = std::move(value); }
  const std::optional<DeviceInfoMap>& deviceInfoMap() const { return deviceInfoMap_; }
  void setDeviceInfoMap(std::optional<DeviceInfoMap> value) { deviceInfoMap_ = std::move(value); }

 private:
  std::vector<std::shared_ptr<const ZOREncodedMetricEntry>> encodedMetricEntries_;
  int64_t batchSizeInBytes_ = 0;
  bool containsUserMetrics_ = false;
  std::optional<std::string> deviceSerialNumber_;
  std::optional<std::string> deviceType_;
  std::optional<DeviceInfoMap> deviceInfoMap_;
};
