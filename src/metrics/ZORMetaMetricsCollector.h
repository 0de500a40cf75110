#pragma once

#include <memory>
#include <mutex>

#include "metrics/ZORMetricEvent.h"
#include "metrics/ZORMetricEventRecorder.h"
#include "platform/TimerSource.h"

// The metrics library's counters of its own work: why batches were closed, their counts, sizes
// and open times, batches dropped for capacity or expired, and the results of uploads. They live
// in one shared event (program "MetricsService", source "RecordMetric", type 0) that the batch
// creators, queues, purgers and transmitters add to, and that a repeating timer on the global
// queue records through the recorder (the metrics factory) every period, when it holds data.
//
//   ZORMetaMetricsCollector::sharedInstance()->metricEvent()->addCounterWithName(
//       ZORMetaMetricsCollector::kDroppedBatches, 1);
//
// Any thread. The event locks itself; the collector's own lock guards its members.
class ZORMetaMetricsCollector : public std::enable_shared_from_this<ZORMetaMetricsCollector> {
 public:
  static constexpr const char* kProgram = "MetricsService";
  static constexpr const char* kSource = "RecordMetric";
  static constexpr double kDefaultRecordPeriodSeconds = 300;

  static constexpr const char* kEnqueueReasonBatchCount = "enqueueReason.batchCount";
  static constexpr const char* kEnqueueReasonBatchSize = "enqueueReason.batchSize";
  static constexpr const char* kEnqueueReasonBatchOpenTime = "enqueueReason.batchOpenTime";
  static constexpr const char* kEnqueueReasonForceEnqueue = "enqueueReason.forceEnqueue";
  static constexpr const char* kBatchCount = "BATCH_COUNT";
  static constexpr const char* kBatchSize = "BATCH_SIZE";
  static constexpr const char* kBatchOpenTime = "BATCH_OPEN_TIME";
  static constexpr const char* kBatchEnqueued = "BATCH_ENQUEUED";
  static constexpr const char* kDroppedBatches = "droppedBatches";
  static constexpr const char* kExpiredBatches = "expiredBatches";
  // Followed by the result's name: "MetricTransport.SUCCESS", ...
  static constexpr const char* kTransportPrefix = "MetricTransport.";

  // The process's collector, made on first call with its timer running every 300 s. Its
  // recordings are dropped until setMetricsRecorder() names the recorder.
  static std::shared_ptr<ZORMetaMetricsCollector> sharedInstance();

  // A collector with a fresh event and no timer (tests, and the shared instance's first step).
  explicit ZORMetaMetricsCollector(std::weak_ptr<ZORMetricEventRecorder> recorder = {});
  ~ZORMetaMetricsCollector();
  ZORMetaMetricsCollector(const ZORMetaMetricsCollector&) = delete;
  ZORMetaMetricsCollector& operator=(const ZORMetaMetricsCollector&) = delete;

  // Replaces the timer by one firing every `seconds` from now, on the global queue. A period
  // of zero or less stops the timer.
  void setRecordPeriodSeconds(double seconds);
  // The recorder, held weakly.
  void setMetricsRecorder(std::weak_ptr<ZORMetricEventRecorder> recorder);

  std::shared_ptr<ZORMetricEvent> metricEvent() const;
  void setMetricEvent(std::shared_ptr<ZORMetricEvent> event);

  // One firing of the timer: records the event when it holds data points.
  void recordPeriodically();

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<ZORMetricEventRecorder> recorder_;
  std::shared_ptr<ZORMetricEvent> metricEvent_;
  std::shared_ptr<platform::TimerSource> periodicRecordTimer_;
};
