/*
 * Keeps metric batches in a deque, oldest first, bounded by the byte and entry limits of the
 * configuration. Enqueueing stamps, counts, trims and then appends; dequeueing undoes the
 * counting. The deque and the base class's counters change together under lock_.
 */
#include "metrics/ZORVolatileBatchQueue.h"

#include "metrics/ZORLog.h"
#include "metrics/ZORUtils.h"

ZORVolatileBatchQueue::ZORVolatileBatchQueue(
    std::shared_ptr<const ZORPipelineConfiguration> configuration,
    std::shared_ptr<ZORMetaMetricsCollector> collector)
    : ZORBatchQueue(std::move(collector)), pipelineConfiguration_(std::move(configuration)) {}

void ZORVolatileBatchQueue::enqueueMetricBatchData(ZORData data) {
  std::lock_guard lock(lock_);
  auto length = static_cast<int64_t>(data.length());
  if (length > pipelineConfiguration_->maxBatchQueueCapacityBytes()) {
    ZORLog::warnWithFormat(
        "ZORVolatileBatchQueue::enqueueMetricBatchData Encoded metric batch is bigger than max "
        "batch queue capacity!");
    return;
  }
  data.setTimestamp(ZORUtils::currentTimeMillis());
  changeNumOfBatches(1);
  changeTotalBytes(length);
  // The counters already include the new batch here while the deque doesn't hold it yet, so
  // dropOldest() can remove older batches only.
  trimQueueToCapacity(pipelineConfiguration_->maxBatchQueueCapacityBytes(),
                      pipelineConfiguration_->maxBatchQueueEntries());
  metricBatchDataQueue_.push_back(std::move(data));
}

std::optional<ZORData> ZORVolatileBatchQueue::dequeue() {
  std::lock_guard lock(lock_);
  if (metricBatchDataQueue_.empty()) return std::nullopt;
  ZORData data = std::move(metricBatchDataQueue_.front());
  metricBatchDataQueue_.pop_front();
  changeNumOfBatches(-1);
  changeTotalBytes(-static_cast<int64_t>(data.length()));
  return data;
}

std::optional<ZORData> ZORVolatileBatchQueue::peek() {
  std::lock_guard lock(lock_);
  if (metricBatchDataQueue_.empty()) return std::nullopt;
  return metricBatchDataQueue_.front();
}

// Takes lock_ by way of dequeue(), which also lowers the counters; false means the queue was
// empty.
bool ZORVolatileBatchQueue::dropOldest() { return dequeue().has_value(); }
