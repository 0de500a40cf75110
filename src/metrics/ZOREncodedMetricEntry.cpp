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

// Text goes on the wire up to its first NUL character. Names and values are mostly short: a
// plain loop finds the end sooner than a library call.
std::string_view wireText(std::string_view text) {
  constexpr size_t kShort = 32;
  if (text.size() <= kShort) {
    for (size_t at = 0; at < text.size(); ++at) {
      if (text[at] == '\0') return text.substr(0, at);
    }
    return text;
  }
  const void* nul = std::memchr(text.data(), '\0', text.size());
  if (nul == nullptr) return text;
  return text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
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
  // Room for all of it (each field needs at most its text, a key and a 10-byte varint), with
  // every kind checked before anything is written; then plain stores, each text scanned once,
  // and the size cut to what was written.
  constexpr size_t kFieldRoom = 11;
  size_t room = 3 * kFieldRoom + program.size() + source.size();
  for (const ZORDataPoint& point : dataPoints) {
    if (!point.value()) continue;
    getDataType(point.dataPointType());
    room += 5 * kFieldRoom + point.name().size() + point.value()->size();
  }
  const size_t start = out.size();
  out.resize(start + room);
  char* at = out.data() + start;
  *at++ = kTimestampKey;
  at = writeVarint(static_cast<uint64_t>(timestampMillis), at);
  at = writeTextField(kProgramKey, wireText(program), at);
  at = writeTextField(kSourceKey, wireText(source), at);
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
  out.resize(static_cast<size_t>(at - out.data()));
}
