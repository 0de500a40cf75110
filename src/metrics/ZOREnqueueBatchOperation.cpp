/*
 * Carries one closed batch from its source to the batch queue. main picks the batch, stamps it,
 * reports the size of its device fields to the backlog, encodes it, recycles the entries' buffer
 * and finally hands the bytes over. Each collaborator may be null, and its step is then skipped.
 */
#include "metrics/ZOREnqueueBatchOperation.h"

#include "metrics/ZOREncodedMetricBatch.h"
#include "metrics/ZORLog.h"

ZOREnqueueBatchOperation::ZOREnqueueBatchOperation(std::shared_ptr<ZORBatchQueue> batchQueue,
                                                   std::shared_ptr<ZORDeviceUtil> deviceUtil,
                                                   std::unique_ptr<ZORMetricBatch> metricBatch)
    : batchQueue_(std::move(batchQueue)),
      deviceUtil_(std::move(deviceUtil)),
      metricBatch_(std::move(metricBatch)) {}

ZOREnqueueBatchOperation::ZOREnqueueBatchOperation(std::shared_ptr<ZORBatchQueue> batchQueue,
                                                   std::shared_ptr<ZORDeviceUtil> deviceUtil,
                                                   std::shared_ptr<ZORClosedBatchBacklog> backlog,
                                                   std::shared_ptr<ZORBatchBufferPool> bufferPool)
    : batchQueue_(std::move(batchQueue)),
      deviceUtil_(std::move(deviceUtil)),
      backlog_(std::move(backlog)),
      bufferPool_(std::move(bufferPool)) {}

void ZOREnqueueBatchOperation::main() {
  // A batch given at construction wins; the backlog is asked only when there is none.
  if (!metricBatch_ && backlog_) metricBatch_ = backlog_->takeOldest();
  if (!metricBatch_) return;
  if (deviceUtil_) {
    metricBatch_->setDeviceSerialNumber(deviceUtil_->deviceSerialNumber());
    metricBatch_->setDeviceType(deviceUtil_->deviceType());
    metricBatch_->setDeviceInfoMap(deviceUtil_->deviceInfoMap());
  }
  // The device fields are encoded here just to be measured, after stamping, so the backlog learns
  // their size with the current values.
  if (backlog_) {
    backlog_->noteDeviceFieldsBytes(
        static_cast<int64_t>(ZOREncodedMetricBatch::deviceFieldsData(
                                 metricBatch_->deviceSerialNumber(), metricBatch_->deviceType(),
                                 metricBatch_->deviceInfoMap())
                                 .size()));
  }
  std::string bytes = ZOREncodedMetricBatch(*metricBatch_).releaseMetricBatchData();
  // Must follow the encoding, which reads the entries; bytes holds its own copy, so the buffer can
  // go.
  if (bufferPool_) bufferPool_->give(metricBatch_->releaseEntriesData());
  ZORLog::debugWithFormat("ZOREnqueueBatchOperation::main Enqueueing batch with length %lu",
                          static_cast<unsigned long>(bytes.size()));
  if (batchQueue_) batchQueue_->enqueueMetricBatchData(ZORData(std::move(bytes)));
}
