/*
 * Holds closed batches until their enqueue operations take them, and works out early which ones
 * the batch queue would trim. add() compacts and appends a batch, then takeUnkeepable() removes
 * the doomed ones under the same hold of the lock. Sizes are worked out on demand from stored
 * entry bytes plus the latest noted device fields, so a newly noted length also changes the size
 * of batches already waiting.
 */
#include "metrics/ZORClosedBatchBacklog.h"

#include <algorithm>

#include "metrics/ZOREncodedMetricBatch.h"
#include "metrics/ZORMetaMetricsCollector.h"

ZORClosedBatchBacklog::ZORClosedBatchBacklog(
    std::shared_ptr<const ZORPipelineConfiguration> configuration, bool limited,
    std::shared_ptr<ZORMetaMetricsCollector> collector,
    std::shared_ptr<ZORBatchBufferPool> bufferPool)
    : configuration_(std::move(configuration)),
      limited_(limited),
      collector_(std::move(collector)),
      bufferPool_(std::move(bufferPool)),
      deviceFieldsBytes_(
          static_cast<int64_t>(ZOREncodedMetricBatch::deviceFieldsData({}, {}, {}).size())) {}

void ZORClosedBatchBacklog::add(std::unique_ptr<ZORMetricBatch> batch) {
  if (!batch) return;
  recycle(batch->compactEntriesData());
  // Measured after compacting and before the batch is moved into the list, so later sizing needs
  // just this number.
  const auto entriesBytes = static_cast<int64_t>(batch->encodedMetricEntriesData().size());
  std::vector<std::unique_ptr<ZORMetricBatch>> dropped;
  {
    std::lock_guard lock(lock_);
    waiting_.push_back(Waiting{std::move(batch), entriesBytes});
    if (limited_) dropped = takeUnkeepable();
  }
  // lock_ is released by now, so other threads can add or take batches while the drops are counted
  // and their buffers recycled.
  countDroppedBatches(dropped.size());
  for (auto& droppedBatch : dropped) recycle(droppedBatch->releaseEntriesData());
}

void ZORClosedBatchBacklog::recycle(std::string buffer) {
  if (bufferPool_ && buffer.capacity() > 0) bufferPool_->give(std::move(buffer));
}

std::unique_ptr<ZORMetricBatch> ZORClosedBatchBacklog::takeOldest() {
  std::lock_guard lock(lock_);
  if (waiting_.empty()) return nullptr;
  std::unique_ptr<ZORMetricBatch> oldest = std::move(waiting_.front().batch);
  waiting_.pop_front();
  return oldest;
}

size_t ZORClosedBatchBacklog::waitingCount() {
  std::lock_guard lock(lock_);
  return waiting_.size();
}

int64_t ZORClosedBatchBacklog::waitingBytes() {
  std::lock_guard lock(lock_);
  const int64_t fields = deviceFieldsBytes_.load();
  int64_t bytes = 0;
  // With device fields of 20 bytes, entries of 100 and 50 bytes give 120 + 70 = 190.
  for (const Waiting& waiting : waiting_) bytes += fields + waiting.entriesBytes;
  return bytes;
}

void ZORClosedBatchBacklog::noteDeviceFieldsBytes(int64_t bytes) {
  deviceFieldsBytes_.store(bytes);
}

std::vector<std::unique_ptr<ZORMetricBatch>> ZORClosedBatchBacklog::takeUnkeepable() {
  const int64_t maxBytes = configuration_->maxBatchQueueCapacityBytes();
  const int64_t maxEntries = configuration_->maxBatchQueueEntries();
  const int64_t fields = deviceFieldsBytes_.load();
  auto encodedBytes = [fields](const Waiting& waiting) { return fields + waiting.entriesBytes; };
  // The newest run of batches that fits; refused (too long) batches are stepped over.
  int64_t keptBytes = 0;
  int64_t keptCount = 0;
  size_t firstKept = waiting_.size();
  // For a capacity of 100 and encoded sizes 40, 150, 60, 50, 30 (oldest first), 30 and 50 are
  // kept, 60 would make 140 and stops the walk with firstKept at 3.
  while (firstKept > 0) {
    const Waiting& candidate = waiting_[firstKept - 1];
    const int64_t bytes = encodedBytes(candidate);
    if (bytes <= maxBytes) {
      // Stops at the first misfit instead of trying smaller, older batches: the queue drops from
      // its oldest end, so nothing older than a trimmed batch survives there.
      if (keptBytes + bytes > maxBytes || keptCount + 1 > maxEntries) break;
      keptBytes += bytes;
      ++keptCount;
    }
    --firstKept;
  }
  // Older ones the queue would take and then trim go now; too long ones stay, for the queue to
  // refuse with its warning.
  auto prefixEnd = waiting_.begin() + static_cast<std::ptrdiff_t>(firstKept);
  // In the example the prefix 40, 150, 60 becomes 150, 40, 60, so 40 and 60 form one range to
  // remove and 150, 50, 30 remain in order.
  auto keptEnd = std::stable_partition(waiting_.begin(), prefixEnd, [&](const Waiting& waiting) {
    return encodedBytes(waiting) > maxBytes;
  });
  std::vector<std::unique_ptr<ZORMetricBatch>> dropped;
  dropped.reserve(static_cast<size_t>(prefixEnd - keptEnd));
  for (auto it = keptEnd; it != prefixEnd; ++it) dropped.push_back(std::move(it->batch));
  waiting_.erase(keptEnd, prefixEnd);
  return dropped;
}

void ZORClosedBatchBacklog::countDroppedBatches(size_t count) {
  if (count == 0) return;
  auto collector = collector_ ? collector_ : ZORMetaMetricsCollector::sharedInstance();
  auto event = collector->metricEvent();
  // Without an event the batches are still dropped, just not counted.
  if (!event) return;
  for (size_t i = 0; i < count; ++i) {
    event->addCounterWithName(ZORMetaMetricsCollector::kDroppedBatches, 1);
  }
}
