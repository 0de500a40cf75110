#include "metrics/ZOREncodedMetricBatch.h"

#include "proto/DeviceMetricsMessage.0.2.pb.h"

namespace {

std::string wireText(const std::optional<std::string>& text) {
  if (!text) return {};
  return text->substr(0, text->find('\0'));
}

std::string wireText(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

ZOREncodedMetricBatch::ZOREncodedMetricBatch(const ZORMetricBatch& metricBatch) {
  // The fields before the entries through the generated class; the entries are already encoded.
  metrics::MetricBatchMessage header;
  header.set_deviceserialnumber(wireText(metricBatch.deviceSerialNumber()));
  header.set_devicetype(wireText(metricBatch.deviceType()));
  if (metricBatch.deviceInfoMap()) {
    for (const auto& [key, value] : *metricBatch.deviceInfoMap()) {
      metrics::KeyValue* pair = header.add_metadata();
      pair->set_key(wireText(key));
      pair->set_value(wireText(value));
    }
  }
  const std::string& entries = metricBatch.encodedMetricEntriesData();
  data_.reserve(header.ByteSizeLong() + entries.size());
  header.AppendToString(&data_);
  data_ += entries;
}
