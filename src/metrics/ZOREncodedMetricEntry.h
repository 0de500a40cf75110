#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/ZORMetricEntry.h"

// One entry encoded as the bytes of its MetricEntryMessage (the standard binary encoding, fields
// in number order, exactly what the protobuf library writes), so a batch knows its size and copies
// bytes instead of messages. Points without a value are left out; texts stop at their first NUL.
// Immutable once made; any thread.
//
//   ZOREncodedMetricEntry encoded(entry);
//   batch.addEncodedMetricEntry(encoded);
class ZOREncodedMetricEntry {
 public:
  // Throws std::invalid_argument ("dataPointType is invalid") for a point kind outside 0-3: a
  // programming error, since every event makes kinds 0-3 only.
  explicit ZOREncodedMetricEntry(const ZORMetricEntry& metricEntry);

  // The serialised MetricEntryMessage.
  const std::string& metricEntryData() const { return data_; }
  // Bytes of the message's own encoding (without the key and length it takes inside a batch).
  int64_t byteSize() const { return static_cast<int64_t>(data_.size()); }
  // The wire value for a data-point kind; throws std::invalid_argument outside 0-3.
  static int getDataType(int dataPointType);

  // Appends the serialised MetricEntryMessage of these fields to `out` without building a
  // message object; throws like the constructor (then `out` is left as it was).
  static void appendMetricEntryData(std::string_view program, std::string_view source,
                                    int64_t timestampMillis,
                                    const std::vector<ZORDataPoint>& dataPoints, std::string& out);

 private:
  std::string data_;
};
