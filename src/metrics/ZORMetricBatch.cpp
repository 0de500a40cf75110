#include "metrics/ZORMetricBatch.h"

#include "metrics/ZORMetricEntryEncoder.h"

void ZORMetricBatch::addMetricEntry(const ZORMetricEntry& entry) {
  size_t size = ZORMetricEntryEncoder::appendBatchEntry(entry, encodedMetricEntriesData_);
  ++encodedMetricEntryCount_;
  batchSizeInBytes_ += static_cast<int64_t>(size);
}

void ZORMetricBatch::addEncodedMetricEntry(const ZOREncodedMetricEntry& entry) {
  encodedMetricEntriesData_.push_back(ZORMetricEntryEncoder::kBatchEntryKey);
  ZORMetricEntryEncoder::appendVarint(entry.data().size(), encodedMetricEntriesData_);
  encodedMetricEntriesData_ += entry.data();
  ++encodedMetricEntryCount_;
  batchSizeInBytes_ += entry.byteSize();
}
