#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "metrics/ZORBatchBufferPool.h"
#include "metrics/ZORMetricBatch.h"
#include "metrics/ZORPipelineConfiguration.h"

class ZORMetaMetricsCollector;

// Closed batches of one pipeline waiting for their enqueue operations, oldest first.
//
// A pipeline's operation queue runs every waiting enqueue operation before any transmission or
// purge, so the batches waiting here reach the batch queue one after the other with nothing
// taken out in between, and the queue then keeps the newest of them that fit its limits
// (maxBatchQueueCapacityBytes, maxBatchQueueEntries; a batch longer than the capacity is refused
// there and takes no room). A waiting batch outside that newest run can never be kept, so it is
// dropped here as soon as the newer batches make that certain, and counted as a dropped batch
// just as the queue would count it. However long the operation queue is busy (an upload waits up
// to its time-out), a burst holds at most about one queue capacity of closed batches in memory.
// Sizes are those of the encoded batches with the device fields that the last enqueue operation
// wrote (noteDeviceFieldsBytes); before the first one, with empty device fields. Adding a batch
// never reads the device's information itself: that may create and store the installation's ids,
// which is the enqueue operation's work on the pipeline's queue, not the closing thread's (often
// the main loop). A batch closed with much of its buffer unused waits in a buffer of its own size;
// the larger buffer, and those of dropped batches, go back to the pipeline's buffer pool.
//
//   backlog->add(std::move(closedBatch));          // the creator, on closing
//   auto batch = backlog->takeOldest();            // the enqueue operation
//
// Any thread: every method takes the backlog's own lock.
class ZORClosedBatchBacklog {
 public:
  // `limited` false (a pipeline without a batch queue): nothing is dropped here. `collector`
  // null: the shared self-metrics collector. `bufferPool` null: freed buffers are not reused.
  ZORClosedBatchBacklog(std::shared_ptr<const ZORPipelineConfiguration> configuration, bool limited,
                        std::shared_ptr<ZORMetaMetricsCollector> collector,
                        std::shared_ptr<ZORBatchBufferPool> bufferPool = nullptr);

  // Appends a closed batch, then drops the waiting batches the queue could no longer keep.
  void add(std::unique_ptr<ZORMetricBatch> batch);
  // The oldest waiting batch, removed; null when none waits.
  std::unique_ptr<ZORMetricBatch> takeOldest();
  size_t waitingCount();
  // The encoded length of the device fields an enqueue operation has just written into a batch;
  // batches added from now on are sized with it.
  void noteDeviceFieldsBytes(int64_t bytes);
  // Encoded bytes of the waiting batches, with the device fields last noted.
  int64_t waitingBytes();

 private:
  struct Waiting {
    std::unique_ptr<ZORMetricBatch> batch;
    int64_t entriesBytes;  // its encoded entries; the device fields are counted when it is sized
  };

  // Takes out what the queue would drop. Hold lock_.
  std::vector<std::unique_ptr<ZORMetricBatch>> takeUnkeepable();
  // Hands a buffer no batch uses any more to the pool.
  void recycle(std::string buffer);
  void countDroppedBatches(size_t count);

  const std::shared_ptr<const ZORPipelineConfiguration> configuration_;
  const bool limited_;
  const std::shared_ptr<ZORMetaMetricsCollector> collector_;
  const std::shared_ptr<ZORBatchBufferPool> bufferPool_;
  std::mutex lock_;
  std::deque<Waiting> waiting_;
  std::atomic<int64_t> deviceFieldsBytes_;
};
