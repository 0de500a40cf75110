/*
 * Creates the transmitter and then passes it to observe(). The two steps are separate because
 * observe() is given the finished shared_ptr, which does not exist while the constructor is
 * running.
 */
#include "metrics/ZORUrgentBatchTransmitter.h"

std::shared_ptr<ZORUrgentBatchTransmitter> ZORUrgentBatchTransmitter::create(
    std::shared_ptr<const ZORPipelineConfiguration> configuration,
    std::shared_ptr<ZORMetricsTransport> metricsTransport,
    std::shared_ptr<ZORBatchQueue> batchQueue,
    std::shared_ptr<platform::OperationQueue> operationQueue,
    std::shared_ptr<ZORMetaMetricsCollector> collector) {
  auto transmitter = std::make_shared<ZORUrgentBatchTransmitter>(
      Private{}, std::move(configuration), std::move(metricsTransport), std::move(batchQueue),
      std::move(operationQueue), std::move(collector));
  observe(transmitter);
  return transmitter;
}
