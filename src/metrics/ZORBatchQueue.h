#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "metrics/ZORBatchQueueObserver.h"
#include "metrics/ZORData.h"

class ZORMetaMetricsCollector;

// A first-in first-out list of encoded batches, bounded by its pipeline's byte capacity and
// batch count. Enqueueing a batch longer than the capacity refuses it with a warning; otherwise
// the new batch is kept and the oldest are dropped (each counted as "droppedBatches" in the
// library's self-metrics) until both limits hold. peek() gives the oldest batch with its enqueue
// time attached; dequeue() removes it.
//
// numOfBatches() and totalBytes() may be read without the lock; every change of the count is
// told to the observers (ZORBatchQueueObserver), inside the queue's lock, before the batch is
// listed: a batch counted by an observer's notification may not be peekable until the
// enqueue returns.
//
// Any thread: enqueue, dequeue and peek take the queue's recursive lock for their whole body.
class ZORBatchQueue {
 public:
  virtual ~ZORBatchQueue() = default;

  virtual void enqueueMetricBatchData(ZORData data) = 0;
  // The oldest batch, removed; nothing when the queue is empty or the batch could not be read.
  virtual std::optional<ZORData> dequeue() = 0;
  // The oldest batch with its enqueue time as timestamp; nothing only when the queue is empty.
  virtual std::optional<ZORData> peek() = 0;

  int64_t totalBytes() const { return totalBytes_.load(); }
  int64_t numOfBatches() const { return numOfBatches_.load(); }

  // Observers are held weakly; one that has gone is skipped and forgotten.
  void addNumOfBatchesObserver(std::weak_ptr<ZORBatchQueueObserver> observer);
  void removeNumOfBatchesObserver(const ZORBatchQueueObserver* observer);

 protected:
  // The collector counts go to: the one given, else the shared one (made on first use).
  explicit ZORBatchQueue(std::shared_ptr<ZORMetaMetricsCollector> collector);

  // Adds `delta` to the count and tells the observers. Hold lock_.
  void changeNumOfBatches(int64_t delta);
  void changeTotalBytes(int64_t delta) { totalBytes_.fetch_add(delta); }
  // Drops the oldest batches until both limits hold; each drop is counted. Hold lock_.
  void trimQueueToCapacity(int64_t maxBytes, int64_t maxEntries);
  // Removes the oldest batch without reading it (trimming). Hold lock_.
  // False when nothing is listed.
  virtual bool dropOldest() = 0;
  void countDroppedBatch();

  std::recursive_mutex lock_;

 private:
  std::atomic<int64_t> totalBytes_{0};
  std::atomic<int64_t> numOfBatches_{0};
  std::shared_ptr<ZORMetaMetricsCollector> collector_;
  std::mutex observersMutex_;
  std::vector<std::weak_ptr<ZORBatchQueueObserver>> observers_;
};
