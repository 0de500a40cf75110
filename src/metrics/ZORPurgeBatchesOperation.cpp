/*
 * Deletes expired batches from the front of a batch queue. main() fixes one cutoff time, then
 * alternates peek() and dequeue() until the head is recent enough or nothing is left, counting
 * each removal through the collector. This relies on the queue handing out its oldest batch first.
 */
#include "metrics/ZORPurgeBatchesOperation.h"

#include "metrics/ZORLog.h"
#include "metrics/ZORMetaMetricsCollector.h"
#include "metrics/ZORUtils.h"

ZORPurgeBatchesOperation::ZORPurgeBatchesOperation(
    std::shared_ptr<ZORBatchQueue> batchQueue,
    std::shared_ptr<const ZORPipelineConfiguration> configuration,
    std::shared_ptr<ZORMetaMetricsCollector> collector)
    : batchQueue_(std::move(batchQueue)),
      pipelineConfiguration_(std::move(configuration)),
      collector_(std::move(collector)) {}

void ZORPurgeBatchesOperation::main() {
  if (!batchQueue_ || batchQueue_->numOfBatches() == 0) {
    ZORLog::verboseWithFormat("ZORPurgeBatchesOperation::main Skipping purging empty batch queue.");
    return;
  }
  ZORLog::debugWithFormat("ZORPurgeBatchesOperation::main Purging metrics...");
  // Taken once, so every batch meets the same limit. With now 1000000000 and an expiry of 86400000
  // the cutoff is 913600000, and a batch stamped exactly that stays.
  int64_t cutoff = ZORUtils::currentTimeMillis() - pipelineConfiguration_->expiryTimeMillis();
  int64_t countBefore = batchQueue_->numOfBatches();
  while (std::optional<ZORData> head = batchQueue_->peek()) {
    if (head->timestamp() >= cutoff) break;
    auto collector = collector_ ? collector_ : ZORMetaMetricsCollector::sharedInstance();
    // Without an event the batch is still removed, only uncounted.
    if (auto event = collector->metricEvent()) {
      event->addCounterWithName(ZORMetaMetricsCollector::kExpiredBatches, 1);
    }
    batchQueue_->dequeue();
  }
  int64_t purged = countBefore - batchQueue_->numOfBatches();
  if (purged >= 1) {
    ZORLog::debugWithFormat("ZORPurgeBatchesOperation::main Num of batches purged = %ld",
                            static_cast<long>(purged));
  }
}
