#include "metrics/ZOREncodedMetricEntry.h"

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

void appendVarint(uint64_t value, std::string& out) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

size_t textFieldSize(std::string_view text) { return 1 + varintSize(text.size()) + text.size(); }

void appendTextField(char key, std::string_view text, std::string& out) {
  out.push_back(key);
  appendVarint(text.size(), out);
  out.append(text);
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
  // Room for all of it at once: each field needs at most its text, a key and a 10-byte varint.
  size_t room = 3 * 11 + program.size() + source.size();
  for (const ZORDataPoint& point : dataPoints) {
    if (!point.value()) continue;
    getDataType(point.dataPointType());
    room += 5 * 11 + point.name().size() + point.value()->size();
  }
  out.reserve(out.size() + room);
  out.push_back(kTimestampKey);
  appendVarint(static_cast<uint64_t>(timestampMillis), out);
  appendTextField(kProgramKey, wireText(program), out);
  appendTextField(kSourceKey, wireText(source), out);
  for (const ZORDataPoint& point : dataPoints) {
    if (!point.value()) continue;
    std::string_view name = wireText(point.name());
    std::string_view value = wireText(*point.value());
    uint64_t samples = sampleSizeVarint(point.samples());
    auto type = static_cast<uint64_t>(point.dataPointType());
    size_t length =
        textFieldSize(name) + textFieldSize(value) + 1 + varintSize(samples) + 1 + varintSize(type);
    out.push_back(kDataPointKey);
    appendVarint(length, out);
    appendTextField(kNameKey, name, out);
    appendTextField(kValueKey, value, out);
    out.push_back(kSampleSizeKey);
    appendVarint(samples, out);
    out.push_back(kTypeKey);
    appendVarint(type, out);
  }
}
