#include "metrics/ZOREncodedMetricEntry.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "proto/DeviceMetricsMessage.0.2.pb.h"

namespace {

// Text goes on the wire up to its first NUL character.
std::string_view wireText(const std::string& text) {
  size_t nul = text.find('\0');
  return nul == std::string::npos ? std::string_view(text) : std::string_view(text).substr(0, nul);
}

// A first arena block that holds the message and its parts (texts too long to sit inside their
// string objects are allocated apart), so filling it allocates once.
google::protobuf::ArenaOptions arenaOptions(const ZORMetricEntry& entry) {
  size_t estimate = 256 + 160 * entry.dataPoints().size();
  google::protobuf::ArenaOptions options;
  options.start_block_size = estimate;
  options.max_block_size = std::max<size_t>(estimate, options.max_block_size);
  return options;
}

}  // namespace

ZOREncodedMetricEntry::ZOREncodedMetricEntry(const ZORMetricEntry& metricEntry)
    : arena_(std::make_unique<google::protobuf::Arena>(arenaOptions(metricEntry))),
      message_(google::protobuf::Arena::CreateMessage<metrics::MetricEntryMessage>(arena_.get())) {
  std::string_view program = wireText(metricEntry.program());
  std::string_view source = wireText(metricEntry.source());
  message_->set_program(program.data(), program.size());
  message_->set_source(source.data(), source.size());
  message_->set_timestamp(metricEntry.timestampMillis());
  message_->mutable_datapoint()->Reserve(static_cast<int>(metricEntry.dataPoints().size()));
  for (const ZORDataPoint& point : metricEntry.dataPoints()) {
    if (!point.value()) continue;
    auto type = static_cast<metrics::DataPointMessage_DataType>(getDataType(point.dataPointType()));
    metrics::DataPointMessage* message = message_->add_datapoint();
    std::string_view name = wireText(point.name());
    std::string_view value = wireText(*point.value());
    message->set_name(name.data(), name.size());
    message->set_value(value.data(), value.size());
    // The low 32 bits, read as a signed number.
    message->set_samplesize(
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(point.samples()))));
    message->set_type(type);
  }
  byteSize_ = static_cast<int64_t>(message_->ByteSizeLong());
}

ZOREncodedMetricEntry::~ZOREncodedMetricEntry() = default;

int ZOREncodedMetricEntry::getDataType(int dataPointType) {
  if (static_cast<unsigned>(dataPointType) >= 4) {
    throw std::invalid_argument("dataPointType is invalid");
  }
  return dataPointType;
}
