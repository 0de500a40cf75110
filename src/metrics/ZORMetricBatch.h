#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "metrics/ZOREncodedMetricEntry.h"

// One batch in memory: the encoded entries in the order added, kept as the bytes they take inside
// the batch message (each under the repeated metricEntry key with its length, so the closed batch
// is its device fields followed by these bytes), their summed message sizes, and the device fields
// the enqueue step stamps on it before it is encoded. Not locked: its running batch creator's
// lock, then its one enqueue operation, guard it.
class ZORMetricBatch {
 public:
  using DeviceInfoMap = std::map<std::string, std::string>;

  ZORMetricBatch() = default;
  // An empty batch whose entries go into `buffer` (emptied here), using the room it has.
  explicit ZORMetricBatch(std::string buffer) : entriesData_(std::move(buffer)) {
    entriesData_.clear();
  }

  // Appends the entry and adds its byteSize() to batchSizeInBytes().
  void addEncodedMetricEntry(const ZOREncodedMetricEntry& entry) {
    addEncodedMetricEntryData(entry.metricEntryData());
  }
  // The same for the bytes of a serialised MetricEntryMessage.
  void addEncodedMetricEntryData(std::string_view metricEntryData);
  // The serialised message of the entry at `index` (< encodedMetricEntryCount(), else
  // std::out_of_range); found by walking the entries, valid until the next entry is added.
  std::string_view encodedMetricEntryAtIndex(size_t index) const;
  size_t encodedMetricEntryCount() const { return entryCount_; }
  // When more than half of the room for entries is unused (a batch closed early), moves the
  // entries into a buffer of their own size and returns the larger one, emptied, for reuse; else
  // changes nothing and returns an empty string. Keeps a waiting batch from holding room for
  // entries that never came.
  std::string compactEntriesData();
  // Takes the buffer of the entries out (for reuse once the batch is encoded); the batch is left
  // without entries.
  std::string releaseEntriesData();
  // Every entry framed as a metricEntry field of the batch message, in order.
  const std::string& encodedMetricEntriesData() const { return entriesData_; }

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
  std::string entriesData_;
  size_t entryCount_ = 0;
  int64_t batchSizeInBytes_ = 0;
  bool containsUserMetrics_ = false;
  std::optional<std::string> deviceSerialNumber_;
  std::optional<std::string> deviceType_;
  std::optional<DeviceInfoMap> deviceInfoMap_;
};
