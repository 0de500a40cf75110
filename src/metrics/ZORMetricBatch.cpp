#include "metrics/ZORMetricBatch.h"

#include <stdexcept>

namespace {
// Field 5 of MetricBatchMessage, length-delimited.
constexpr char kMetricEntryKey = 0x2A;
}  // namespace

void ZORMetricBatch::addEncodedMetricEntryData(std::string_view metricEntryData) {
  entriesData_.push_back(kMetricEntryKey);
  uint64_t length = metricEntryData.size();
  while (length >= 0x80) {
    entriesData_.push_back(static_cast<char>((length & 0x7F) | 0x80));
    length >>= 7;
  }
  entriesData_.push_back(static_cast<char>(length));
  entryOffsets_.emplace_back(static_cast<uint32_t>(entriesData_.size()),
                             static_cast<uint32_t>(metricEntryData.size()));
  entriesData_.append(metricEntryData);
  batchSizeInBytes_ += static_cast<int64_t>(metricEntryData.size());
}

std::string_view ZORMetricBatch::encodedMetricEntryAtIndex(size_t index) const {
  const auto& [offset, length] = entryOffsets_.at(index);
  return std::string_view(entriesData_).substr(offset, length);
}
