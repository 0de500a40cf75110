#include "metrics/ZORMetricBatch.h"

void ZORMetricBatch::addEncodedMetricEntry(std::shared_ptr<const ZOREncodedMetricEntry> entry) {
  if (!entry) return;
  batchSizeInBytes_ += entry->byteSize();
  encodedMetricEntries_.push_back(std::move(entry));
}
