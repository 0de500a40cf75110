#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "metrics/ZORMetricEntry.h"
#include "metrics/ZORMetricsPipeline.h"
#include "platform/OperationQueue.h"

// Carries recorded entries from the recording threads to their pipelines' batch creators, on the
// engine's serial operation queue, in the order they were added. Callers append to one list; a
// single drain operation at a time takes everything waiting and hands each entry to a
// ZORRecordMetricEntryOperation, so a burst costs one operation per drain instead of one per
// entry. An entry of a priority without a pipeline is dropped there.
//
// At most `capacity` entries wait. A caller that finds the list full waits until the drain has
// taken it (the drain only encodes entries into memory, never waits for a disk or the network),
// so recording cannot outrun the engine by more than `capacity` entries, however long the
// burst. The engine's own queue never waits.
//
//   auto entries = std::make_shared<ZORRecordedEntryQueue>(engineQueue, pipelines, 4096);
//   entries->add(std::move(entry), ZORMetricPriorityNormal);   // any thread
//
// Any thread.
class ZORRecordedEntryQueue : public std::enable_shared_from_this<ZORRecordedEntryQueue> {
 public:
  using Pipelines = std::map<int, std::shared_ptr<ZORMetricsPipeline>>;

  ZORRecordedEntryQueue(std::shared_ptr<platform::OperationQueue> engineQueue, Pipelines pipelines,
                        size_t capacity);
  ZORRecordedEntryQueue(const ZORRecordedEntryQueue&) = delete;
  ZORRecordedEntryQueue& operator=(const ZORRecordedEntryQueue&) = delete;

  void add(ZORMetricEntry entry, int priority);
  // Entries added and not yet taken by a drain.
  size_t waitingCount();
  size_t capacity() const { return capacity_; }

 private:
  struct Waiting {
    ZORMetricEntry entry;
    int priority;
  };

  void drain();

  const std::shared_ptr<platform::OperationQueue> engineQueue_;
  const Pipelines pipelines_;
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable taken_;
  std::vector<Waiting> waiting_;
  // The drained list's storage, handed back for reuse.
  std::vector<Waiting> spare_;
  bool drainScheduled_ = false;
};
