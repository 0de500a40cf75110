#pragma once

#include <memory>
#include <string>

#include "metrics/ZORMetricBatch.h"

namespace metrics {
class MetricBatchMessage;
}

// A closed batch encoded as one MetricBatchMessage: the device serial number and type (a missing
// one is sent as the empty text, so the message is always complete), one KeyValue per
// device-information pair, and a copy of every encoded entry in order. Not locked: one thread.
class ZOREncodedMetricBatch {
 public:
  explicit ZOREncodedMetricBatch(const ZORMetricBatch& metricBatch);
  ~ZOREncodedMetricBatch();
  ZOREncodedMetricBatch(const ZOREncodedMetricBatch&) = delete;
  ZOREncodedMetricBatch& operator=(const ZOREncodedMetricBatch&) = delete;

  // The message in the standard binary encoding, serialised afresh on each call.
  std::string metricBatchData() const;
  const metrics::MetricBatchMessage& metricBatchMessage() const { return *message_; }

 private:
  std::unique_ptr<metrics::MetricBatchMessage> message_;
};
