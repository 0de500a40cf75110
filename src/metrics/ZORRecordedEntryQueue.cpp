/*
 * Moves entries to the engine's queue by swapping whole lists. add() appends under mutex_ and
 * schedules drain() only if none is pending; drain() swaps the list out, works on it unlocked and
 * repeats until it finds the list empty. The object must be owned by a shared_ptr, because add()
 * uses weak_from_this().
 */
#include "metrics/ZORRecordedEntryQueue.h"

#include <utility>

#include "metrics/ZORRecordMetricEntryOperation.h"

// A capacity of 0 becomes 1, since with 0 the wait in add() could never end.
ZORRecordedEntryQueue::ZORRecordedEntryQueue(std::shared_ptr<platform::OperationQueue> engineQueue,
                                             Pipelines pipelines, size_t capacity)
    : engineQueue_(std::move(engineQueue)),
      pipelines_(std::move(pipelines)),
      capacity_(capacity > 0 ? capacity : 1) {}

void ZORRecordedEntryQueue::add(ZORMetricEntry entry, int priority) {
  bool schedule = false;
  {
    std::unique_lock lock(mutex_);
    // Waiting on the engine's own queue would block the drain that makes room, so such a caller
    // appends even beyond capacity_.
    if (!engineQueue_->isCurrent()) {
      taken_.wait(lock, [this] { return waiting_.size() < capacity_; });
    }
    waiting_.push_back(Waiting{std::move(entry), priority});
    // The flag changes under the same lock as the list, so an entry is either found by the pending
    // drain or schedules a new one.
    schedule = !std::exchange(drainScheduled_, true);
  }
  if (schedule) {
    engineQueue_->addOperation(
        [weak = weak_from_this()] {
          // If the object is gone by now, the operation does nothing.
          if (auto self = weak.lock()) self->drain();
        },
        platform::OperationPriority::Low);
  }
}

void ZORRecordedEntryQueue::drain() {
  std::vector<Waiting> taken;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      taken.clear();
      if (waiting_.empty()) {
        drainScheduled_ = false;
        spare_ = std::move(taken);  // kept for the next drain
        return;
      }
      // Only a round without storage of its own takes the spare, so the swap hands callers a
      // buffer that is already allocated.
      if (taken.capacity() == 0) taken = std::move(spare_);
      // The callers go on with the emptied storage of the previous round.
      taken.swap(waiting_);
    }
    // The whole list was emptied, so many waiting callers may go on at once.
    taken_.notify_all();
    for (Waiting& waiting : taken) {
      auto found = pipelines_.find(waiting.priority);
      ZORRecordMetricEntryOperation(std::move(waiting.entry),
                                    found == pipelines_.end() ? nullptr : found->second)
          .main();
    }
  }
}

size_t ZORRecordedEntryQueue::waitingCount() {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}
