#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "metrics/ZOREncodedMetricEntry.h"
#include "metrics/ZORMetricEntry.h"

// One batch in memory: its entries already encoded, one after the other as they go inside a
// MetricBatchMessage (key, length, message each), their count and summed message sizes, and the
// device fields the enqueue step stamps on it before it is encoded. One buffer, however many
// entries: a batch costs its encoded size and little more. Not locked: its running batch
// creator's lock, then its one enqueue operation, guard it.
class ZORMetricBatch {
 public:
  using DeviceInfoMap = std::map<std::string, std::string>;

  // Encodes the entry into the batch and adds its message size to batchSizeInBytes(). Throws
  // std::invalid_argument for a point kind outside 0-3, leaving the batch unchanged.
  void addMetricEntry(const ZORMetricEntry& entry);
  // Appends an entry encoded before and adds its byteSize() to batchSizeInBytes().
  void addEncodedMetricEntry(const ZOREncodedMetricEntry& entry);
  size_t encodedMetricEntryCount() const { return encodedMetricEntryCount_; }
  // The entries in the order added, each as a MetricBatchMessage's metricEntry field.
  const std::string& encodedMetricEntriesData() const { return encodedMetricEntriesData_; }
  // Room for `bytes` of entries without reallocating.
  void reserve(size_t bytes) { encodedMetricEntriesData_.reserve(bytes); }

  // The summed sizes of the entries' messages (without their keys and lengths).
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
  std::string encodedMetricEntriesData_;
  size_t encodedMetricEntryCount_ = 0;
  int64_t batchSizeInBytes_ = 0;
  bool containsUserMetrics_ = false;
  std::optional<std::string> deviceSerialNumber_;
  std::optional<std::string> deviceType_;
  std::optional<DeviceInfoMap> deviceInfoMap_;
};
