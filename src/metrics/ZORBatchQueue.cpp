/*
 * Holds what the batch queues share: the atomic totals, the observer list and the trimming loop.
 * Storage belongs to derived classes, which trimming reaches through dropOldest().
 */
#include "metrics/ZORBatchQueue.h"

#include <algorithm>

#include "metrics/ZORMetaMetricsCollector.h"

ZORBatchQueue::ZORBatchQueue(std::shared_ptr<ZORMetaMetricsCollector> collector)
    : collector_(std::move(collector)) {}

void ZORBatchQueue::addNumOfBatchesObserver(std::weak_ptr<ZORBatchQueueObserver> observer) {
  std::lock_guard lock(observersMutex_);
  observers_.push_back(std::move(observer));
}

void ZORBatchQueue::removeNumOfBatchesObserver(const ZORBatchQueueObserver* observer) {
  std::lock_guard lock(observersMutex_);
  std::erase_if(observers_, [observer](const std::weak_ptr<ZORBatchQueueObserver>& weak) {
    // A purger calling this from its destructor can no longer be locked, so its entry goes as an
    // expired one, not by address.
    auto strong = weak.lock();
    return !strong || strong.get() == observer;
  });
}

void ZORBatchQueue::changeNumOfBatches(int64_t delta) {
  int64_t oldValue = numOfBatches_.fetch_add(delta);
  int64_t newValue = oldValue + delta;
  // Observers are pinned under observersMutex_ but called after its release, so a callback may add
  // or remove observers without blocking on this non-recursive mutex.
  std::vector<std::shared_ptr<ZORBatchQueueObserver>> live;
  {
    std::lock_guard lock(observersMutex_);
    std::erase_if(observers_, [&live](const std::weak_ptr<ZORBatchQueueObserver>& weak) {
      auto strong = weak.lock();
      if (!strong) return true;
      live.push_back(std::move(strong));
      return false;
    });
  }
  for (const auto& observer : live) observer->numOfBatchesChanged(*this, oldValue, newValue);
}

void ZORBatchQueue::trimQueueToCapacity(int64_t maxBytes, int64_t maxEntries) {
  // With limits of 100 bytes and 2 batches, sizes 60, 30, 20 exceed both; dropping the 60 leaves
  // 50 bytes in 2 batches and ends the loop.
  while (totalBytes() > maxBytes || numOfBatches() > maxEntries) {
    if (!dropOldest()) break;  // only the batch being enqueued is left
    countDroppedBatch();
  }
}

void ZORBatchQueue::countDroppedBatch() {
  auto collector = collector_ ? collector_ : ZORMetaMetricsCollector::sharedInstance();
  if (auto event = collector->metricEvent()) {
    event->addCounterWithName(ZORMetaMetricsCollector::kDroppedBatches, 1);
  }
}
