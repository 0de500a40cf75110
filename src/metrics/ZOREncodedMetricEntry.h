#pragma once

#include <cstdint>
#include <memory>

#include "metrics/ZORMetricEntry.h"

namespace google::protobuf {
class Arena;
}
namespace metrics {
class MetricEntryMessage;
}

// One entry encoded as a MetricEntryMessage when it joins a running batch, so the batch knows its
// size without serialising. Points without a value are left out. The message never changes once
// made. Not locked: made on one thread, then only read.
class ZOREncodedMetricEntry {
 public:
  // Throws std::invalid_argument ("dataPointType is invalid") for a point kind outside 0-3: a
  // programming error, since every event makes kinds 0-3 only.
  explicit ZOREncodedMetricEntry(const ZORMetricEntry& metricEntry);
  ~ZOREncodedMetricEntry();
  ZOREncodedMetricEntry(const ZOREncodedMetricEntry&) = delete;
  ZOREncodedMetricEntry& operator=(const ZOREncodedMetricEntry&) = delete;

  // Borrowed: valid while this object lives.
  const metrics::MetricEntryMessage& metricEntryMessage() const { return *message_; }
  // Bytes of the message's own encoding (without the key and length it takes inside a batch).
  int64_t byteSize() const { return byteSize_; }
  // The wire value for a data-point kind; throws std::invalid_argument outside 0-3.
  static int getDataType(int dataPointType);

 private:
  // The message and its parts live on one arena: one allocation instead of one per part.
  std::unique_ptr<google::protobuf::Arena> arena_;
  metrics::MetricEntryMessage* message_ = nullptr;
  int64_t byteSize_ = 0;
};
