#pragma once

#include <string>

#include "metrics/ZORMetricBatch.h"

// A closed batch encoded as one MetricBatchMessage: the device serial number and type (a missing
// one is sent as the empty text, so the message is always complete), one KeyValue per
// device-information pair, then every entry in order, exactly as the generated message class
// would serialise them (its fields are written in field-number order and the entries, field 5,
// come last, so they are copied in as they are). Not locked: one thread.
class ZOREncodedMetricBatch {
 public:
  explicit ZOREncodedMetricBatch(const ZORMetricBatch& metricBatch);

  // The message in the standard binary encoding.
  const std::string& metricBatchData() const { return data_; }
  // Takes the bytes out; metricBatchData() is empty afterwards.
  std::string takeMetricBatchData() { return std::move(data_); }

 private:
  std::string data_;
};
