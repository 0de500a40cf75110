/*
 * Stores entries back to back as key, length and message, so adding is an append, while finding
 * one by index means stepping over those before it.
 */
#include "metrics/ZORMetricBatch.h"

#include <stdexcept>
#include <utility>

namespace {
// Field 5 of MetricBatchMessage, length-delimited.
constexpr char kMetricEntryKey = 0x2A;
// Unused room below this is never worth a copy.
constexpr size_t kCompactSlackBytes = 1024;
}  // namespace

void ZORMetricBatch::addEncodedMetricEntryData(std::string_view metricEntryData) {
  entriesData_.push_back(kMetricEntryKey);
  uint64_t length = metricEntryData.size();
  // The length goes out seven bits at a time, lowest first, with the top bit set while more
  // follow: 300 becomes AC 02. Such an entry adds 303 bytes to the buffer but 300 to
  // batchSizeInBytes_.
  while (length >= 0x80) {
    entriesData_.push_back(static_cast<char>((length & 0x7F) | 0x80));
    length >>= 7;
  }
  entriesData_.push_back(static_cast<char>(length));
  entriesData_.append(metricEntryData);
  ++entryCount_;
  batchSizeInBytes_ += static_cast<int64_t>(metricEntryData.size());
}

std::string_view ZORMetricBatch::encodedMetricEntryAtIndex(size_t index) const {
  if (index >= entryCount_) throw std::out_of_range("encodedMetricEntryAtIndex");
  std::string_view rest(entriesData_);
  for (;;) {
    rest.remove_prefix(1);  // the key
    uint64_t length = 0;
    for (int shift = 0;; shift += 7) {
      auto byte = static_cast<unsigned char>(rest.front());
      rest.remove_prefix(1);
      length |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) break;
    }
    if (index == 0) return rest.substr(0, length);
    rest.remove_prefix(length);
    --index;
  }
}

std::string ZORMetricBatch::compactEntriesData() {
  // With 1000 bytes of entries, a capacity up to 3024 is left alone.
  if (entriesData_.capacity() <= 2 * entriesData_.size() + kCompactSlackBytes) return {};
  std::string compact(entriesData_);
  std::string larger = std::exchange(entriesData_, std::move(compact));
  larger.clear();
  return larger;
}

std::string ZORMetricBatch::releaseEntriesData() {
  entryCount_ = 0;
  batchSizeInBytes_ = 0;
  // The exchange leaves a definitely empty string, matching the zeroed counts, so the batch can
  // take entries again.
  return std::exchange(entriesData_, std::string());
}
