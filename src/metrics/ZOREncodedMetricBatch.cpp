#include "metrics/ZOREncodedMetricBatch.h"

#include <string_view>

#include "proto/DeviceMetricsMessage.0.2.pb.h"

namespace {

std::string wireText(const std::optional<std::string>& text) {
  if (!text) return {};
  return text->substr(0, text->find('\0'));
}

std::string wireText(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

ZOREncodedMetricBatch::ZOREncodedMetricBatch(const ZORMetricBatch& metricBatch)
    : message_(std::make_unique<metrics::MetricBatchMessage>()) {
  message_->set_deviceserialnumber(wireText(metricBatch.deviceSerialNumber()));
  message_->set_devicetype(wireText(metricBatch.deviceType()));
  if (metricBatch.deviceInfoMap()) {
    for (const auto& [key, value] : *metricBatch.deviceInfoMap()) {
      metrics::KeyValue* pair = message_->add_metadata();
      pair->set_key(wireText(key));
      pair->set_value(wireText(value));
    }
  }
  for (size_t i = 0; i < metricBatch.encodedMetricEntryCount(); ++i) {
    *message_->add_metricentry() = metricBatch.encodedMetricEntryAtIndex(i)->metricEntryMessage();
  }
}

ZOREncodedMetricBatch::~ZOREncodedMetricBatch() = default;

std::string ZOREncodedMetricBatch::metricBatchData() const {
  std::string bytes;
  message_->SerializeToString(&bytes);
  return bytes;
}
