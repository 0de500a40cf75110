/*
 * Builds a batch's bytes in two parts: a protobuf message holding only the device fields is
 * serialised, then the entries' existing bytes are appended unparsed.
 */
#include "metrics/ZOREncodedMetricBatch.h"

#include "proto/DeviceMetricsMessage.0.2.pb.h"

namespace {

// Without a NUL, find returns npos and substr keeps the whole text; "ab\0cd" is cut to "ab".
std::string wireText(const std::optional<std::string>& text) {
  if (!text) return {};
  return text->substr(0, text->find('\0'));
}

std::string wireText(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

ZOREncodedMetricBatch::ZOREncodedMetricBatch(const ZORMetricBatch& metricBatch) {
  std::string deviceFields = deviceFieldsData(
      metricBatch.deviceSerialNumber(), metricBatch.deviceType(), metricBatch.deviceInfoMap());
  const std::string& entries = metricBatch.encodedMetricEntriesData();
  // The exact total is reserved, so neither append has to grow the buffer.
  data_.reserve(deviceFields.size() + entries.size());
  data_.append(deviceFields);
  data_.append(entries);
}

std::string ZOREncodedMetricBatch::deviceFieldsData(
    const std::optional<std::string>& deviceSerialNumber,
    const std::optional<std::string>& deviceType,
    const std::optional<ZORMetricBatch::DeviceInfoMap>& map) {
  metrics::MetricBatchMessage message;
  message.set_deviceserialnumber(wireText(deviceSerialNumber));
  message.set_devicetype(wireText(deviceType));
  // No map means no metadata pairs, whereas a missing serial number or type is still set, as empty
  // text.
  if (map) {
    for (const auto& [key, value] : *map) {
      metrics::KeyValue* pair = message.add_metadata();
      pair->set_key(wireText(key));
      pair->set_value(wireText(value));
    }
  }
  return message.SerializeAsString();
}
