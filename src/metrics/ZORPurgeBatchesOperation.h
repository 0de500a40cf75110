#pragma once

#include <memory>

#include "metrics/ZORBatchQueue.h"
#include "metrics/ZORPipelineConfiguration.h"

class ZORMetaMetricsCollector;

// Removes the expired batches at the head of a queue: those enqueued strictly before now minus
// expiryTimeMillis, each counted as "expiredBatches". Stops at the first batch that has not
// expired. Runs once, on the pipeline's operation queue.
class ZORPurgeBatchesOperation {
 public:
  // `collector` null: the shared self-metrics collector.
  ZORPurgeBatchesOperation(std::shared_ptr<ZORBatchQueue> batchQueue,
                           std::shared_ptr<const ZORPipelineConfiguration> configuration,
                           std::shared_ptr<ZORMetaMetricsCollector> collector = nullptr);

  void main();

 private:
  std::shared_ptr<ZORBatchQueue> batchQueue_;
  std::shared_ptr<const ZORPipelineConfiguration> pipelineConfiguration_;
  std::shared_ptr<ZORMetaMetricsCollector> collector_;
};
