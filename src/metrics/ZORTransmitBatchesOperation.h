#pragma once

#include <memory>

#include "metrics/ZORBatchQueue.h"
#include "metrics/ZORMetricsTransport.h"
#include "metrics/ZORPipelineConfiguration.h"

class ZORMetaMetricsCollector;

// One transmission run: uploads the head of the queue until the queue is empty or an upload
// fails in a way that keeps the batch. A success or a client error (the batch is refused for
// good) removes the batch; every other result leaves it at the head and ends the run. Each
// result is counted as "MetricTransport.<RESULT>" in the library's self-metrics. Runs once, on
// the pipeline's operation queue.
class ZORTransmitBatchesOperation {
 public:
  // `collector` null: the shared self-metrics collector.
  ZORTransmitBatchesOperation(std::shared_ptr<ZORBatchQueue> batchQueue,
                              std::shared_ptr<const ZORPipelineConfiguration> configuration,
                              std::shared_ptr<ZORMetricsTransport> metricsTransport,
                              std::shared_ptr<ZORMetaMetricsCollector> collector = nullptr);

  void main();

 private:
  void count(ZORMetricTransportResult result);

  std::shared_ptr<ZORBatchQueue> batchQueue_;
  std::shared_ptr<const ZORPipelineConfiguration> pipelineConfiguration_;
  std::shared_ptr<ZORMetricsTransport> metricsTransport_;
  std::shared_ptr<ZORMetaMetricsCollector> collector_;
};
