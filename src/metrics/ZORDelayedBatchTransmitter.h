#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "metrics/ZORBatchQueue.h"
#include "metrics/ZORBatchQueueObserver.h"
#include "metrics/ZORBatchTransmitter.h"
#include "metrics/ZORMetricsTransport.h"
#include "metrics/ZORPipelineConfiguration.h"
#include "platform/OperationQueue.h"

class ZORMetaMetricsCollector;

// Watches a batch queue's count and, when a batch is enqueued more than transmissionPeriodMillis
// after the last scheduled run (or after the transmitter was made), schedules a
// ZORTransmitBatchesOperation on the pipeline's operation queue. transmitBatches() schedules one
// at once, whatever the period. A failed run does not bring the next one forward.
//
//   auto transmitter = ZORDelayedBatchTransmitter::create(configuration, transport, queue, ops);
//   transmitter->transmitBatches();   // an upload request
//
// Any thread: the count notification arrives on the thread that enqueued, inside the queue's
// lock; the transmitter's own lock guards lastTransmissionTime.
class ZORDelayedBatchTransmitter : public ZORBatchTransmitter,
                                   public ZORBatchQueueObserver,
                                   public std::enable_shared_from_this<ZORDelayedBatchTransmitter> {
 public:
  // A transmitter observing `batchQueue` (null: runs find nothing). `collector` null: the shared
  // self-metrics collector.
  static std::shared_ptr<ZORDelayedBatchTransmitter> create(
      std::shared_ptr<const ZORPipelineConfiguration> configuration,
      std::shared_ptr<ZORMetricsTransport> metricsTransport,
      std::shared_ptr<ZORBatchQueue> batchQueue,
      std::shared_ptr<platform::OperationQueue> operationQueue,
      std::shared_ptr<ZORMetaMetricsCollector> collector = nullptr);
  ~ZORDelayedBatchTransmitter() override;

  void numOfBatchesChanged(ZORBatchQueue& queue, int64_t oldValue, int64_t newValue) override;
  // True when more than transmissionPeriodMillis have passed since the last scheduled run.
  virtual bool shouldTransmit();
  void transmitBatches() override;

  int64_t lastTransmissionTime();
  void setLastTransmissionTime(int64_t millis);

  struct Private {};
  ZORDelayedBatchTransmitter(Private, std::shared_ptr<const ZORPipelineConfiguration> configuration,
                             std::shared_ptr<ZORMetricsTransport> metricsTransport,
                             std::shared_ptr<ZORBatchQueue> batchQueue,
                             std::shared_ptr<platform::OperationQueue> operationQueue,
                             std::shared_ptr<ZORMetaMetricsCollector> collector);

 protected:
  static void observe(const std::shared_ptr<ZORDelayedBatchTransmitter>& transmitter);

  const std::shared_ptr<const ZORPipelineConfiguration> pipelineConfiguration_;
  const std::shared_ptr<ZORMetricsTransport> metricsTransport_;
  const std::shared_ptr<ZORBatchQueue> batchQueue_;
  const std::shared_ptr<platform::OperationQueue> operationQueue_;
  const std::shared_ptr<ZORMetaMetricsCollector> collector_;

 private:
  std::recursive_mutex lock_;
  int64_t lastTransmissionTime_ = 0;
};
