#pragma once

#include <cstdint>

class ZORBatchQueue;

// Told of every change of a batch queue's numOfBatches, with the old and the new value.
// Called synchronously on the thread that changed the count, inside the queue's lock: an
// observer may only schedule work (never call back into the queue from another thread and wait).
class ZORBatchQueueObserver {
 public:
  virtual ~ZORBatchQueueObserver() = default;
  virtual void numOfBatchesChanged(ZORBatchQueue& queue, int64_t oldValue, int64_t newValue) = 0;
};
