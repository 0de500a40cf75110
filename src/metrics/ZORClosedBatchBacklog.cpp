#include "metrics/ZORClosedBatchBacklog.h"

#include "metrics/ZORMetaMetricsCollector.h"

namespace {

int64_t entriesLength(const ZORMetricBatch& batch) {
  return static_cast<int64_t>(batch.encodedMetricEntriesData().size());
}

}  // namespace

ZORClosedBatchBacklog::ZORClosedBatchBacklog(
    std::shared_ptr<const ZORPipelineConfiguration> configuration,
    std::shared_ptr<ZORMetaMetricsCollector> collector)
    : configuration_(std::move(configuration)), collector_(std::move(collector)) {}

void ZORClosedBatchBacklog::add(std::unique_ptr<ZORMetricBatch> batch) {
  if (!batch) return;
  std::lock_guard lock(mutex_);
  entryBytes_ += entriesLength(*batch);
  batches_.push_back(std::move(batch));
  dropDoomedBatches();
}

void ZORClosedBatchBacklog::dropDoomedBatches() {
  const int64_t capacity = configuration_->maxBatchQueueCapacityBytes();
  const int64_t maxEntries = configuration_->maxBatchQueueEntries();
  // Walk from the newest batch back, adding up the newer batches sure to be kept; the first
  // older batch that cannot join them, and everything before it, is bound to be trimmed.
  int64_t keptBytes = 0;
  int64_t keptCount = 0;
  size_t doomed = 0;
  for (size_t i = batches_.size(); i-- > 0;) {
    int64_t least = entriesLength(*batches_[i]) + kMinimumHeaderBytes;
    if (keptCount >= maxEntries || keptBytes + least > capacity) {
      if (least <= capacity) {
        doomed = i + 1;
        break;
      }
      continue;  // too long for the queue whatever happens: it refuses it with its warning
    }
    if (least + kHeaderAllowance <= capacity) {
      keptBytes += least;
      ++keptCount;
    }
  }
  if (doomed == 0) return;
  auto collector = collector_ ? collector_ : ZORMetaMetricsCollector::sharedInstance();
  std::shared_ptr<ZORMetricEvent> event = collector->metricEvent();
  // Batches too long for the queue stay, for the queue to refuse with its warning.
  std::deque<std::unique_ptr<ZORMetricBatch>> tooLong;
  for (size_t i = 0; i < doomed; ++i) {
    std::unique_ptr<ZORMetricBatch> batch = std::move(batches_.front());
    batches_.pop_front();
    if (entriesLength(*batch) + kMinimumHeaderBytes > capacity) {
      tooLong.push_back(std::move(batch));
      continue;
    }
    entryBytes_ -= entriesLength(*batch);
    if (event) event->addCounterWithName(ZORMetaMetricsCollector::kDroppedBatches, 1);
  }
  while (!tooLong.empty()) {
    batches_.push_front(std::move(tooLong.back()));
    tooLong.pop_back();
  }
}

std::unique_ptr<ZORMetricBatch> ZORClosedBatchBacklog::takeOldest() {
  std::lock_guard lock(mutex_);
  if (batches_.empty()) return nullptr;
  std::unique_ptr<ZORMetricBatch> oldest = std::move(batches_.front());
  batches_.pop_front();
  entryBytes_ -= entriesLength(*oldest);
  return oldest;
}

size_t ZORClosedBatchBacklog::count() {
  std::lock_guard lock(mutex_);
  return batches_.size();
}

int64_t ZORClosedBatchBacklog::entryBytes() {
  std::lock_guard lock(mutex_);
  return entryBytes_;
}
