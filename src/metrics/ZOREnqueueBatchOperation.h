#pragma once

#include <memory>

#include "metrics/ZORBatchBufferPool.h"
#include "metrics/ZORBatchQueue.h"
#include "metrics/ZORClosedBatchBacklog.h"
#include "metrics/ZORDeviceUtil.h"
#include "metrics/ZORMetricBatch.h"

// Stamps a closed batch with the device fields of this moment, encodes it and writes it into the
// pipeline's batch queue (which may refuse it as too long). Runs once, on the pipeline's
// operation queue. The batch is its own, or the oldest one waiting in the pipeline's backlog when
// it runs (none when the backlog has dropped it: then it does nothing). Once encoded, a batch from
// the backlog gives its entries' buffer to the pipeline's buffer pool, when there is one.
class ZOREnqueueBatchOperation {
 public:
  // `batchQueue` may be null (a pipeline without a queue): the batch is encoded and discarded.
  ZOREnqueueBatchOperation(std::shared_ptr<ZORBatchQueue> batchQueue,
                           std::shared_ptr<ZORDeviceUtil> deviceUtil,
                           std::unique_ptr<ZORMetricBatch> metricBatch);
  ZOREnqueueBatchOperation(std::shared_ptr<ZORBatchQueue> batchQueue,
                           std::shared_ptr<ZORDeviceUtil> deviceUtil,
                           std::shared_ptr<ZORClosedBatchBacklog> backlog,
                           std::shared_ptr<ZORBatchBufferPool> bufferPool = nullptr);

  void main();

  // The batch handled (null before main() when it comes from the backlog, or none was left).
  ZORMetricBatch* metricBatch() { return metricBatch_.get(); }

 private:
  std::shared_ptr<ZORBatchQueue> batchQueue_;
  std::shared_ptr<ZORDeviceUtil> deviceUtil_;
  std::shared_ptr<ZORClosedBatchBacklog> backlog_;
  std::shared_ptr<ZORBatchBufferPool> bufferPool_;
  std::unique_ptr<ZORMetricBatch> metricBatch_;
};
