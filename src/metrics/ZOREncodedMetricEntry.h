#pragma once

#include <cstdint>
#include <string>

#include "metrics/ZORMetricEntry.h"

// One entry encoded as a MetricEntryMessage (ZORMetricEntryEncoder), so a batch knows its size
// without serialising. Points without a value are left out. Immutable once made; any thread.
class ZOREncodedMetricEntry {
 public:
  // Throws std::invalid_argument ("dataPointType is invalid") for a point kind outside 0-3: a
  // programming error, since every event makes kinds 0-3 only.
  explicit ZOREncodedMetricEntry(const ZORMetricEntry& metricEntry);

  // The message in the standard binary encoding.
  const std::string& data() const { return data_; }
  // Bytes of the message's own encoding (without the key and length it takes inside a batch).
  int64_t byteSize() const { return static_cast<int64_t>(data_.size()); }
  // The wire value for a data-point kind; throws std::invalid_argument outside 0-3.
  static int getDataType(int dataPointType);

 private:
  std::string data_;
};
