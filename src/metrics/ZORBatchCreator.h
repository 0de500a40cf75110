#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "metrics/ZORBatchBufferPool.h"
#include "metrics/ZORBatchQueue.h"
#include "metrics/ZORClosedBatchBacklog.h"
#include "metrics/ZORDeviceUtil.h"
#include "metrics/ZORMetricBatch.h"
#include "metrics/ZORMetricEntry.h"
#include "metrics/ZORPipelineConfiguration.h"
#include "metrics/ZORSpinLock.h"
#include "platform/OperationQueue.h"
#include "platform/TimerSource.h"

class ZORMetaMetricsCollector;

// Gathers a pipeline's recorded entries into the running batch and closes it when it holds
// maxNumEntriesPerBatch entries or maxSizePerBatchBytes bytes (tested after each entry, so one
// large entry closes the batch it ends), when it holds a user entry and maxBatchOpenTimeMillis
// have passed since the last closing (checked every checkBatchOpenTimeMillis on the global
// queue), or when an upload asks. A closed batch goes to a ZOREnqueueBatchOperation on the
// pipeline's operation queue at high priority, by way of the pipeline's ZORClosedBatchBacklog.
// Entries of program "MetricsService" and source "RecordMetric" (the library's own counters) never
// close a batch by time on their own. Every closing is counted in the library's self-metrics.
//
//   auto creator = ZORBatchCreator::create(configuration, deviceUtil, queue, operationQueue);
//   creator->addMetricEntry(entry);   // from the engine's queue
//   creator->enqueueRunningBatch();   // an upload request
//
// Any thread: every method takes the creator's recursive lock for its whole body.
class ZORBatchCreator : public std::enable_shared_from_this<ZORBatchCreator> {
 public:
  // A creator with an empty running batch and its closing timer started. `collector` null: the
  // shared self-metrics collector. `batchQueue` may be null (batches are encoded, then dropped).
  static std::shared_ptr<ZORBatchCreator> create(
      std::shared_ptr<const ZORPipelineConfiguration> configuration,
      std::shared_ptr<ZORDeviceUtil> deviceUtil, std::shared_ptr<ZORBatchQueue> batchQueue,
      std::shared_ptr<platform::OperationQueue> operationQueue,
      std::shared_ptr<ZORMetaMetricsCollector> collector = nullptr);
  ~ZORBatchCreator();
  ZORBatchCreator(const ZORBatchCreator&) = delete;
  ZORBatchCreator& operator=(const ZORBatchCreator&) = delete;

  // Encodes the entry into the running batch, then closes it if a limit is reached.
  void addMetricEntry(const ZORMetricEntry& entry);
  // The same for an entry already encoded (a serialised MetricEntryMessage); `userEntry` false
  // for the library's own counters (program "MetricsService", source "RecordMetric").
  void addEncodedMetricEntry(std::string_view metricEntryData, bool userEntry);
  // Closes the running batch when it has entries; an empty one is left alone.
  void enqueueRunningBatch();
  // The timer's handler: closes a batch holding a user entry once its open time is reached.
  void checkBatchOpenTime();

  bool maxBatchOpenTimeReached();
  bool maxBatchCountReached();
  bool maxBatchSizeReached();

  int64_t lastEnqueueTimeMillis();
  // Entries and bytes of the running batch.
  size_t runningBatchEntryCount();
  int64_t runningBatchSizeInBytes();
  bool runningBatchContainsUserMetrics();
  const std::shared_ptr<ZORBatchBufferPool>& bufferPool() const { return bufferPool_; }
  // Closed batches waiting for their enqueue operations.
  const std::shared_ptr<ZORClosedBatchBacklog>& closedBatches() const { return closedBatches_; }
  // Null when the platform could not make the timer (closing by time is then off).
  const std::shared_ptr<platform::TimerSource>& batchClosingTimer() const {
    return batchClosingTimer_;
  }

  struct Private {};
  ZORBatchCreator(Private, std::shared_ptr<const ZORPipelineConfiguration> configuration,
                  std::shared_ptr<ZORDeviceUtil> deviceUtil,
                  std::shared_ptr<ZORBatchQueue> batchQueue,
                  std::shared_ptr<platform::OperationQueue> operationQueue,
                  std::shared_ptr<ZORMetaMetricsCollector> collector);

 private:
  void countClosing(const ZORMetricBatch& batch, int64_t now);

  const std::shared_ptr<const ZORPipelineConfiguration> pipelineConfiguration_;
  const std::shared_ptr<ZORDeviceUtil> deviceUtil_;
  const std::shared_ptr<ZORBatchQueue> batchQueue_;
  const std::shared_ptr<platform::OperationQueue> operationQueue_;
  const std::shared_ptr<ZORMetaMetricsCollector> collector_;
  // Buffers of running batches, reused once their batches are encoded.
  const std::shared_ptr<ZORBatchBufferPool> bufferPool_;
  ZORSpinLock lock_;
  std::unique_ptr<ZORMetricBatch> runningBatch_;
  int64_t lastEnqueueTimeMillis_ = 0;
  const std::shared_ptr<ZORClosedBatchBacklog> closedBatches_;
  std::shared_ptr<platform::TimerSource> batchClosingTimer_;
};
