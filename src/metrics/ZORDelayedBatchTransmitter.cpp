/*
 * Decides when queued batches are due and leaves the sending to an operation queue. There is no
 * timer: the check runs when the batch count grows, so a quiet queue sends nothing until another
 * batch arrives or transmitBatches() is called.
 */
#include "metrics/ZORDelayedBatchTransmitter.h"

#include "metrics/ZORTransmitBatchesOperation.h"
#include "metrics/ZORUtils.h"

std::shared_ptr<ZORDelayedBatchTransmitter> ZORDelayedBatchTransmitter::create(
    std::shared_ptr<const ZORPipelineConfiguration> configuration,
    std::shared_ptr<ZORMetricsTransport> metricsTransport,
    std::shared_ptr<ZORBatchQueue> batchQueue,
    std::shared_ptr<platform::OperationQueue> operationQueue,
    std::shared_ptr<ZORMetaMetricsCollector> collector) {
  auto transmitter = std::make_shared<ZORDelayedBatchTransmitter>(
      Private{}, std::move(configuration), std::move(metricsTransport), std::move(batchQueue),
      std::move(operationQueue), std::move(collector));
  // Registration needs a shared_ptr to the transmitter, which does not exist yet inside the
  // constructor, so it waits until make_shared has returned.
  observe(transmitter);
  return transmitter;
}

void ZORDelayedBatchTransmitter::observe(
    const std::shared_ptr<ZORDelayedBatchTransmitter>& transmitter) {
  if (transmitter->batchQueue_) {
    transmitter->batchQueue_->addNumOfBatchesObserver(
        std::static_pointer_cast<ZORBatchQueueObserver>(transmitter));
  }
}

ZORDelayedBatchTransmitter::ZORDelayedBatchTransmitter(
    Private, std::shared_ptr<const ZORPipelineConfiguration> configuration,
    std::shared_ptr<ZORMetricsTransport> metricsTransport,
    std::shared_ptr<ZORBatchQueue> batchQueue,
    std::shared_ptr<platform::OperationQueue> operationQueue,
    std::shared_ptr<ZORMetaMetricsCollector> collector)
    : pipelineConfiguration_(std::move(configuration)),
      metricsTransport_(std::move(metricsTransport)),
      batchQueue_(std::move(batchQueue)),
      operationQueue_(std::move(operationQueue)),
      collector_(std::move(collector)),
      lastTransmissionTime_(ZORUtils::currentTimeMillis()) {}

ZORDelayedBatchTransmitter::~ZORDelayedBatchTransmitter() {
  // Removal goes by address, as no shared_ptr to this object can be had once its destructor runs.
  if (batchQueue_) batchQueue_->removeNumOfBatchesObserver(this);
}

void ZORDelayedBatchTransmitter::numOfBatchesChanged(ZORBatchQueue&, int64_t oldValue,
                                                     int64_t newValue) {
  // A falling count is reported here too, and taking batches off the queue must not schedule
  // another run.
  if (newValue <= oldValue) return;
  if (shouldTransmit()) transmitBatches();
}

bool ZORDelayedBatchTransmitter::shouldTransmit() {
  std::lock_guard lock(lock_);
  // Strictly more than the period: with 60000, an elapsed 60000 is not enough and 60001 is.
  return ZORUtils::currentTimeMillis() - lastTransmissionTime_ >
         pipelineConfiguration_->transmissionPeriodMillis();
}

void ZORDelayedBatchTransmitter::transmitBatches() {
  // The mutex is recursive, so a call that leads back to this object on the same thread does not
  // deadlock.
  std::lock_guard lock(lock_);
  // Stamped before the run is queued, so the period counts from scheduling, and even when there is
  // no operation queue to take it.
  lastTransmissionTime_ = ZORUtils::currentTimeMillis();
  if (!operationQueue_) return;
  auto operation = std::make_shared<ZORTransmitBatchesOperation>(
      batchQueue_, pipelineConfiguration_, metricsTransport_, collector_);
  // The lambda owns the operation and does not capture the transmitter, so a queued run may
  // outlive it.
  operationQueue_->addOperation([operation] { operation->main(); },
                                platform::OperationPriority::Normal);
}

int64_t ZORDelayedBatchTransmitter::lastTransmissionTime() {
  std::lock_guard lock(lock_);
  return lastTransmissionTime_;
}

void ZORDelayedBatchTransmitter::setLastTransmissionTime(int64_t millis) {
  std::lock_guard lock(lock_);
  // An earlier time brings the next automatic run forward, a later one puts it off.
  lastTransmissionTime_ = millis;
}
