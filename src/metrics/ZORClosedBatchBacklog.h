#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "metrics/ZORMetricBatch.h"
#include "metrics/ZORPipelineConfiguration.h"

class ZORMetaMetricsCollector;

// The closed batches of one pipeline waiting for their enqueue operations, oldest first.
//
// It never holds much more than the pipeline's batch queue would keep. When a batch is added,
// each older waiting batch that the queue's capacity trimming is bound to drop once the newer
// waiting batches are written (because those alone already reach maxBatchQueueEntries, or with
// it exceed maxBatchQueueCapacityBytes) is dropped at once and counted as "droppedBatches", just
// as the trimming would count it. Nothing else can take such a batch first: enqueue operations
// outrank transmissions and purges on the pipeline's serial queue, so every waiting batch is
// written before any batch is sent or purged. Without this a slow disk would let closed batches
// pile up in memory during a burst, only to be written and deleted again.
//
// Sizes are judged conservatively: a waiting batch is at least its entries plus the smallest
// header, and a newer batch only counts when it fits the capacity with kHeaderAllowance bytes to
// spare for the device fields stamped on it when it is written, so that it is sure to be kept
// rather than refused as too long.
//
// Any thread: every method takes the backlog's lock.
class ZORClosedBatchBacklog {
 public:
  // Bytes allowed for a batch's device fields (serial number, type, device information).
  static constexpr int64_t kHeaderAllowance = 16 * 1024;
  // Bytes of the smallest header: an empty serial number and an empty device type.
  static constexpr int64_t kMinimumHeaderBytes = 4;

  // `collector` null: the shared self-metrics collector.
  ZORClosedBatchBacklog(std::shared_ptr<const ZORPipelineConfiguration> configuration,
                        std::shared_ptr<ZORMetaMetricsCollector> collector);

  // Appends a closed batch, then drops the older ones the queue would drop anyway.
  void add(std::unique_ptr<ZORMetricBatch> batch);
  // The oldest waiting batch, taken out; null when none waits.
  std::unique_ptr<ZORMetricBatch> takeOldest();

  size_t count();
  // Bytes of the waiting batches' entries.
  int64_t entryBytes();

 private:
  void dropDoomedBatches();

  const std::shared_ptr<const ZORPipelineConfiguration> configuration_;
  const std::shared_ptr<ZORMetaMetricsCollector> collector_;
  std::mutex mutex_;
  std::deque<std::unique_ptr<ZORMetricBatch>> batches_;
  int64_t entryBytes_ = 0;
};
