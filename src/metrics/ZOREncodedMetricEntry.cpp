#include "metrics/ZOREncodedMetricEntry.h"

#include <cstring>
#include <stdexcept>

namespace {

// Wire keys: (field number << 3) | wire type (0 varint, 2 length-delimited).
constexpr char kTimestampKey = 0x08;
constexpr char kProgramKey = 0x12;
constexpr char kSourceKey = 0x1A;
constexpr char kDataPointKey = 0x22;
constexpr char kNameKey = 0x0A;
constexpr char kValueKey = 0x12;
constexpr char kSampleSizeKey = 0x18;
constexpr char kTypeKey = 0x20;

// Text goes on the wire up to its first NUL character.
std::string_view wireText(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

size_t varintSize(uint64_t value) {
  size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

char* writeVarint(uint64_t value, char* at) {
  while (value >= 0x80) {
    *at++ = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  *at++ = static_cast<char>(value);
  return at;
}

size_t textFieldSize(std::string_view text) { return 1 + varintSize(text.size()) + text.size(); }

char* writeTextField(char key, std::string_view text, char* at) {
  *at++ = key;
  at = writeVarint(text.size(), at);
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// SampleSize is an int32: the low 32 bits of the count read as signed; a negative value is
// sign-extended to ten bytes, as the protobuf library writes it.
uint64_t sampleSizeVarint(int64_t samples) {
  auto low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(samples)));
  return static_cast<uint64_t>(static_cast<int64_t>(low));
}

}  // namespace

ZOREncodedMetricEntry::ZOREncodedMetricEntry(const ZORMetricEntry& metricEntry) {
  appendMetricEntryData(metricEntry.program(), metricEntry.source(), metricEntry.timestampMillis(),
                        metricEntry.dataPoints(), data_);
}

int ZOREncodedMetricEntry::getDataType(int dataPointType) {
  if (static_cast<unsigned>(dataPointType) >= 4) {
    throw std::invalid_argument("dataPointType is invalid");
  }
  return dataPointType;
}

void ZOREncodedMetricEntry::appendMetricEntryData(std::string_view program, std::string_view source,
                                                  int64_t timestampMillis,
                                                  const std::vector<ZORDataPoint>& dataPoints,
                                                  std::string& out) {
  // The exact length first (checking every kind before anything is written), then one resize
  // and plain stores.
  program = wireText(program);
  source = wireText(source);
  size_t total = 1 + varintSize(static_cast<uint64_t>(timestampMillis)) + textFieldSize(program) +
                 textFieldSize(source);
  for (const ZORDataPoint& point : dataPoints) {
    if (!point.value()) continue;
    auto type = static_cast<uint64_t>(getDataType(point.dataPointType()));
    size_t length = textFieldSize(wireText(point.name())) +
                    textFieldSize(wireText(*point.value())) + 1 +
                    varintSize(sampleSizeVarint(point.samples())) + 1 + varintSize(type);
    total += 1 + varintSize(length) + length;
  }
  const size_t start = out.size();
  out.resize(start + total);
  char* at = out.data() + start;
  *at++ = kTimestampKey;
  at = writeVarint(static_cast<uint64_t>(timestampMillis), at);
  at = writeTextField(kProgramKey, program, at);
  at = writeTextField(kSourceKey, source, at);
  for (const ZORDataPoint& point : dataPoints) {
    if (!point.value()) continue;
    std::string_view name = wireText(point.name());
    std::string_view value = wireText(*point.value());
    uint64_t samples = sampleSizeVarint(point.samples());
    auto type = static_cast<uint64_t>(point.dataPointType());
    size_t length =
        textFieldSize(name) + textFieldSize(value) + 1 + varintSize(samples) + 1 + varintSize(type);
    *at++ = kDataPointKey;
    at = writeVarint(length, at);
    at = writeTextField(kNameKey, name, at);
    at = writeTextField(kValueKey, value, at);
    *at++ = kSampleSizeKey;
    at = writeVarint(samples, at);
    *at++ = kTypeKey;
    at = writeVarint(type, at);
  }
}
