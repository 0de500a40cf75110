/*
 * Turns growth of a queue's batch count into purge operations. create() registers the purger with
 * the queue, a rise in the count arrives at numOfBatchesChanged(), and once the period has run out
 * purgeExpiredBatches() restarts it and schedules one operation. The expired batches are handled
 * later, when that operation runs on the operation queue.
 */
#include "metrics/ZORBatchPurger.h"

#include "metrics/ZORPurgeBatchesOperation.h"
#include "metrics/ZORUtils.h"

std::shared_ptr<ZORBatchPurger> ZORBatchPurger::create(
    std::shared_ptr<const ZORPipelineConfiguration> configuration,
    std::shared_ptr<ZORBatchQueue> batchQueue,
    std::shared_ptr<platform::OperationQueue> operationQueue,
    std::shared_ptr<ZORMetaMetricsCollector> collector) {
  auto purger = std::make_shared<ZORBatchPurger>(Private{}, std::move(configuration), batchQueue,
                                                 std::move(operationQueue), std::move(collector));
  // Registered here and not in the constructor, because the queue stores a weak_ptr and none can
  // be formed before make_shared has returned.
  if (batchQueue) batchQueue->addNumOfBatchesObserver(purger);
  return purger;
}

ZORBatchPurger::ZORBatchPurger(Private,
                               std::shared_ptr<const ZORPipelineConfiguration> configuration,
                               std::shared_ptr<ZORBatchQueue> batchQueue,
                               std::shared_ptr<platform::OperationQueue> operationQueue,
                               std::shared_ptr<ZORMetaMetricsCollector> collector)
    : pipelineConfiguration_(std::move(configuration)),
      batchQueue_(std::move(batchQueue)),
      operationQueue_(std::move(operationQueue)),
      collector_(std::move(collector)),
      lastPurgingTime_(ZORUtils::currentTimeMillis()) {}

ZORBatchPurger::~ZORBatchPurger() {
  if (batchQueue_) batchQueue_->removeNumOfBatchesObserver(this);
}

void ZORBatchPurger::numOfBatchesChanged(ZORBatchQueue&, int64_t oldValue, int64_t newValue) {
  // Falling counts end here, so removing batches does not itself schedule a purge.
  if (newValue <= oldValue) return;
  if (purgePeriodExceeded()) purgeExpiredBatches();
}

bool ZORBatchPurger::purgePeriodExceeded() {
  std::lock_guard lock(lock_);
  // The comparison is strict: with a period of 1000 and a last purge at 5000, time 6000 is still
  // too early and 6001 is due.
  return ZORUtils::currentTimeMillis() - lastPurgingTime_ >
         pipelineConfiguration_->purgePeriodMillis();
}

void ZORBatchPurger::purgeExpiredBatches() {
  std::lock_guard lock(lock_);
  // Set before the null test, so the period restarts even without an operation queue.
  lastPurgingTime_ = ZORUtils::currentTimeMillis();
  if (!operationQueue_) return;
  auto operation =
      std::make_shared<ZORPurgeBatchesOperation>(batchQueue_, pipelineConfiguration_, collector_);
  operationQueue_->addOperation([operation] { operation->main(); },
                                platform::OperationPriority::Normal);
}

int64_t ZORBatchPurger::lastPurgingTime() {
  std::lock_guard lock(lock_);
  return lastPurgingTime_;
}
