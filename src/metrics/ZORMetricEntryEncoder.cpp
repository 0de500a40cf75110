/*
 * Measures and writes entries in two passes that must agree: messageSize() adds up the bytes and
 * rejects bad kinds, then appendMessage() grows the string once by that size and fills it through
 * a Cursor, which checks no bounds. Both passes skip points without a value, cut texts with
 * wireText() and narrow sample counts with int32Wire(), so a change to one pass needs the same
 * change in the other. appendBatchEntry() runs both, with a key and length written between them.
 */
#include "metrics/ZORMetricEntryEncoder.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "metrics/ZOREncodedMetricEntry.h"

namespace {

// Keys (field number << 3 | wire type) of MetricEntryMessage and DataPointMessage.
constexpr uint8_t kTimestampKey = 0x08;
constexpr uint8_t kProgramKey = 0x12;
constexpr uint8_t kSourceKey = 0x1A;
constexpr uint8_t kDataPointKey = 0x22;
constexpr uint8_t kNameKey = 0x0A;
constexpr uint8_t kValueKey = 0x12;
constexpr uint8_t kSampleSizeKey = 0x18;
constexpr uint8_t kTypeKey = 0x20;

// Text goes on the wire up to its first NUL character.
std::string_view wireText(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// An int32 field is written as its 64-bit sign extension: a negative value takes ten bytes.
uint64_t int32Wire(int64_t samples) {
  // Keeps the low 32 bits and reads them as signed: 4294967297 becomes 1, 4294967295 becomes -1.
  auto low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(samples)));
  return static_cast<uint64_t>(static_cast<int64_t>(low));
}

size_t textFieldSize(std::string_view text) {
  return 1 + ZORMetricEntryEncoder::varintSize(text.size()) + text.size();
}

// Dereferences the value, so callers must first skip points without one. Each bare 1 is the
// one-byte key of the sample size or type field.
size_t pointSize(const ZORDataPoint& point) {
  return textFieldSize(wireText(point.name())) + textFieldSize(wireText(*point.value())) + 1 +
         ZORMetricEntryEncoder::varintSize(int32Wire(point.samples())) + 1 +
         ZORMetricEntryEncoder::varintSize(static_cast<uint64_t>(point.dataPointType()));
}

// Writes into memory already sized for the message.
class Cursor {
 public:
  explicit Cursor(char* at) : at_(at) {}
  void byte(uint8_t value) { *at_++ = static_cast<char>(value); }
  void varint(uint64_t value) {
    while (value >= 0x80) {
      // The top bit says that more bytes follow; the cast drops everything above the low eight
      // bits. 300 goes out as 0xAC 0x02.
      byte(static_cast<uint8_t>(value | 0x80));
      value >>= 7;
    }
    byte(static_cast<uint8_t>(value));
  }
  void text(uint8_t key, std::string_view text) {
    byte(key);
    varint(text.size());
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }

 private:
  char* at_;
};

}  // namespace

size_t ZORMetricEntryEncoder::varintSize(uint64_t value) {
  size_t size = 1;
  // Zero still takes one byte; 127 takes one, 128 two, and a negative timestamp cast to unsigned
  // ten.
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

void ZORMetricEntryEncoder::appendVarint(uint64_t value, std::string& out) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>(static_cast<uint8_t>(value | 0x80)));
    value >>= 7;
  }
  out.push_back(static_cast<char>(static_cast<uint8_t>(value)));
}

size_t ZORMetricEntryEncoder::messageSize(const ZORMetricEntry& entry) {
  size_t size = 1 + varintSize(static_cast<uint64_t>(entry.timestampMillis())) +
                textFieldSize(wireText(entry.program())) + textFieldSize(wireText(entry.source()));
  for (const ZORDataPoint& point : entry.dataPoints()) {
    if (!point.value()) continue;
    ZOREncodedMetricEntry::getDataType(point.dataPointType());  // throws for a bad kind
    size_t bytes = pointSize(point);
    // Key, length prefix, then the point itself: a 20-byte point adds 22.
    size += 1 + varintSize(bytes) + bytes;
  }
  return size;
}

void ZORMetricEntryEncoder::appendMessage(const ZORMetricEntry& entry, size_t size,
                                          std::string& out) {
  size_t start = out.size();
  // Growing can move the string's storage, so the cursor's pointer is taken only afterwards.
  out.resize(start + size);
  Cursor cursor(out.data() + start);
  cursor.byte(kTimestampKey);
  cursor.varint(static_cast<uint64_t>(entry.timestampMillis()));
  cursor.text(kProgramKey, wireText(entry.program()));
  cursor.text(kSourceKey, wireText(entry.source()));
  for (const ZORDataPoint& point : entry.dataPoints()) {
    if (!point.value()) continue;
    cursor.byte(kDataPointKey);
    cursor.varint(pointSize(point));
    cursor.text(kNameKey, wireText(point.name()));
    cursor.text(kValueKey, wireText(*point.value()));
    cursor.byte(kSampleSizeKey);
    cursor.varint(int32Wire(point.samples()));
    cursor.byte(kTypeKey);
    cursor.varint(static_cast<uint64_t>(point.dataPointType()));
  }
}

size_t ZORMetricEntryEncoder::appendBatchEntry(const ZORMetricEntry& entry, std::string& out) {
  // Measured before the key is pushed, because a bad kind throws here and must not leave half a
  // field behind.
  size_t size = messageSize(entry);
  out.push_back(kBatchEntryKey);
  appendVarint(size, out);
  appendMessage(entry, size, out);
  return size;
}
