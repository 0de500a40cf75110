#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "metrics/ZORMetricEntry.h"

// Writes a ZORMetricEntry as a MetricEntryMessage in the protocol-buffer binary encoding, byte for
// byte what the generated message class writes for it: timestamp, program, source, then one
// DataPointMessage per point that has a value (name, value, the sample count's low 32 bits as a
// signed number, kind). Texts end at their first NUL. No message objects are made: the size is
// worked out first, then the bytes are appended in one pass.
//
//   size_t size = ZORMetricEntryEncoder::messageSize(entry);   // throws for a bad point kind
//   ZORMetricEntryEncoder::appendMessage(entry, size, bytes);
//
// Stateless; any thread.
class ZORMetricEntryEncoder {
 public:
  // Field key of a MetricEntryMessage inside a MetricBatchMessage (field 5, length-delimited).
  static constexpr char kBatchEntryKey = 0x2A;

  // Bytes of the entry's message. Throws std::invalid_argument ("dataPointType is invalid") for
  // a point kind outside 0-3.
  static size_t messageSize(const ZORMetricEntry& entry);
  // Appends the message; `size` is messageSize(entry).
  static void appendMessage(const ZORMetricEntry& entry, size_t size, std::string& out);
  // Appends the message as a batch's entry field: key, length, message. Returns the message's
  // size. Throws like messageSize(), leaving `out` unchanged.
  static size_t appendBatchEntry(const ZORMetricEntry& entry, std::string& out);

  // Bytes of `value` as a base-128 varint.
  static size_t varintSize(uint64_t value);
  static void appendVarint(uint64_t value, std::string& out);
};
