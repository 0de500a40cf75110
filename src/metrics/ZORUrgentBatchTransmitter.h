/*
 * Turns the delayed transmitter into one that does not hold back: only the decision whether to
 * transmit is replaced, and the constructors are inherited.
 */
#pragma once

#include "metrics/ZORDelayedBatchTransmitter.h"

// A transmitter that schedules a run after every enqueue. Any thread.
class ZORUrgentBatchTransmitter : public ZORDelayedBatchTransmitter {
 public:
  static std::shared_ptr<ZORUrgentBatchTransmitter> create(
      std::shared_ptr<const ZORPipelineConfiguration> configuration,
      std::shared_ptr<ZORMetricsTransport> metricsTransport,
      std::shared_ptr<ZORBatchQueue> batchQueue,
      std::shared_ptr<platform::OperationQueue> operationQueue,
      std::shared_ptr<ZORMetaMetricsCollector> collector = nullptr);

  using ZORDelayedBatchTransmitter::ZORDelayedBatchTransmitter;

  // Consults no state, so the configured transmission period plays no part in this answer.
  bool shouldTransmit() override { return true; }
};
