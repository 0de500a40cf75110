#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "metrics/ZORBatchQueue.h"
#include "metrics/ZORBatchQueueObserver.h"
#include "metrics/ZORPipelineConfiguration.h"
#include "platform/OperationQueue.h"

class ZORMetaMetricsCollector;

// Watches a batch queue's count and, when a batch is enqueued more than purgePeriodMillis after
// the last purge was scheduled (or after the purger was made), schedules a
// ZORPurgeBatchesOperation on the pipeline's operation queue. There is no timer: apart from the
// one purge the engine asks for when it makes the pipeline, a queue into which nothing is
// enqueued is never purged.
//
// Any thread: the count notification arrives on the thread that enqueued, inside the queue's
// lock; the purger's own lock guards lastPurgingTime.
class ZORBatchPurger : public ZORBatchQueueObserver,
                       public std::enable_shared_from_this<ZORBatchPurger> {
 public:
  // A purger observing `batchQueue` (null: it never purges). `collector` null: the shared one.
  static std::shared_ptr<ZORBatchPurger> create(
      std::shared_ptr<const ZORPipelineConfiguration> configuration,
      std::shared_ptr<ZORBatchQueue> batchQueue,
      std::shared_ptr<platform::OperationQueue> operationQueue,
      std::shared_ptr<ZORMetaMetricsCollector> collector = nullptr);
  ~ZORBatchPurger() override;

  void numOfBatchesChanged(ZORBatchQueue& queue, int64_t oldValue, int64_t newValue) override;
  // True when more than purgePeriodMillis have passed since the last scheduled purge.
  bool purgePeriodExceeded();
  // Schedules one purge operation now.
  void purgeExpiredBatches();

  int64_t lastPurgingTime();

  struct Private {};
  ZORBatchPurger(Private, std::shared_ptr<const ZORPipelineConfiguration> configuration,
                 std::shared_ptr<ZORBatchQueue> batchQueue,
                 std::shared_ptr<platform::OperationQueue> operationQueue,
                 std::shared_ptr<ZORMetaMetricsCollector> collector);

 private:
  const std::shared_ptr<const ZORPipelineConfiguration> pipelineConfiguration_;
  const std::shared_ptr<ZORBatchQueue> batchQueue_;
  const std::shared_ptr<platform::OperationQueue> operationQueue_;
  const std::shared_ptr<ZORMetaMetricsCollector> collector_;
  std::recursive_mutex lock_;
  int64_t lastPurgingTime_ = 0;
};
