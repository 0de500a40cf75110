#pragma once

#include <deque>
#include <memory>

#include "metrics/ZORBatchQueue.h"
#include "metrics/ZORPipelineConfiguration.h"

// A batch queue in memory: each batch carries its enqueue time; everything is lost when the
// process ends. Any thread (see ZORBatchQueue).
class ZORVolatileBatchQueue : public ZORBatchQueue {
 public:
  explicit ZORVolatileBatchQueue(std::shared_ptr<const ZORPipelineConfiguration> configuration,
                                 std::shared_ptr<ZORMetaMetricsCollector> collector = nullptr);

  void enqueueMetricBatchData(ZORData data) override;
  std::optional<ZORData> dequeue() override;
  std::optional<ZORData> peek() override;

  const std::shared_ptr<const ZORPipelineConfiguration>& pipelineConfiguration() const {
    return pipelineConfiguration_;
  }

 protected:
  bool dropOldest() override;

 private:
  const std::shared_ptr<const ZORPipelineConfiguration> pipelineConfiguration_;
  std::deque<ZORData> metricBatchDataQueue_;
};
