#pragma once

#include <optional>
#include <string>
#include <utility>

#include "metrics/ZORMetricBatch.h"

// A closed batch encoded as one MetricBatchMessage: the device serial number and type (a missing
// one is sent as the empty text, so the message is always complete), one KeyValue per
// device-information pair, then every encoded entry in order. The device fields come first in
// field-number order and the entries are the batch's already framed bytes, so the result is the
// protobuf library's own encoding of the whole message. Not locked: one thread.
class ZOREncodedMetricBatch {
 public:
  explicit ZOREncodedMetricBatch(const ZORMetricBatch& metricBatch);

  // The message in the standard binary encoding.
  const std::string& metricBatchData() const { return data_; }
  // The same bytes, moved out (the encoded batch is left empty).
  std::string releaseMetricBatchData() { return std::move(data_); }

  // The encoded device fields alone (fields 1, 2 and 4 of the batch message).
  static std::string deviceFieldsData(const std::optional<std::string>& deviceSerialNumber,
                                      const std::optional<std::string>& deviceType,
                                      const std::optional<ZORMetricBatch::DeviceInfoMap>& map);

 private:
  std::string data_;
};
