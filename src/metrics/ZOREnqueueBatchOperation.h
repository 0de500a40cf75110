#pragma once

#include <memory>

#include "metrics/ZORBatchQueue.h"
#include "metrics/ZORDeviceUtil.h"
#include "metrics/ZORMetricBatch.h"

// Stamps a closed batch with the device fields of this moment, encodes it and writes it into the
// pipeline's batch queue (which may refuse it as too long). Runs once, on the pipeline's
// operation queue; it owns its batch.
class ZOREnqueueBatchOperation {
 public:
  // `batchQueue` may be null (a pipeline without a queue): the batch is encoded and discarded.
  ZOREnqueueBatchOperation(std::shared_ptr<ZORBatchQueue> batchQueue,
                           std::shared_ptr<ZORDeviceUtil> deviceUtil,
                           std::unique_ptr<ZORMetricBatch> metricBatch);

  void main();

  ZORMetricBatch& metricBatch() { return *metricBatch_; }

 private:
  std::shared_ptr<ZORBatchQueue> batchQueue_;
  std::shared_ptr<ZORDeviceUtil> deviceUtil_;
  std::unique_ptr<ZORMetricBatch> metricBatch_;
};
