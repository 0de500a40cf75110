/*
 * Keeps one shared event that other code adds counters to, and hands it to the recorder each time
 * a repeating timer fires. The event, the weakly held recorder and the timer can each be replaced
 * at run time, so mutex_ covers only the reading or swapping of these pointers. Recording and
 * cancelling a timer happen after it is released.
 */
#include "metrics/ZORMetaMetricsCollector.h"

#include "metrics/ZORConcurrentMetricEvent.h"
#include "metrics/ZORDispatchTimer.h"
#include "platform/GlobalQueue.h"
#include "platform/WeakCall.h"

std::shared_ptr<ZORMetaMetricsCollector> ZORMetaMetricsCollector::sharedInstance() {
  // Lives as long as the process: an upload on a background queue may still count its outcome
  // while the process leaves and destroys its statics.
  static const auto* shared = new std::shared_ptr<ZORMetaMetricsCollector>([] {
    auto collector = std::make_shared<ZORMetaMetricsCollector>();
    // Set after make_shared because the timer's callback uses weak_from_this(), which is still
    // empty inside the constructor.
    collector->setRecordPeriodSeconds(kDefaultRecordPeriodSeconds);
    return collector;
  }());
  return *shared;
}

ZORMetaMetricsCollector::ZORMetaMetricsCollector(std::weak_ptr<ZORMetricEventRecorder> recorder)
    : recorder_(std::move(recorder)),
      metricEvent_(std::make_shared<ZORConcurrentMetricEvent>(kProgram, kSource, 0)) {}

ZORMetaMetricsCollector::~ZORMetaMetricsCollector() {
  if (periodicRecordTimer_) periodicRecordTimer_->cancel();
}

void ZORMetaMetricsCollector::setRecordPeriodSeconds(double seconds) {
  std::shared_ptr<platform::TimerSource> old;
  std::shared_ptr<platform::TimerSource> timer;
  if (seconds > 0) {
    auto nanos = static_cast<uint64_t>(seconds * 1e9);
    timer = ZORCreateDispatchTimer(
        nanos, 10000000, platform::GlobalQueue::shared(),
        platform::weakCall(weak_from_this(), &ZORMetaMetricsCollector::recordPeriodically));
  }
  {
    std::lock_guard lock(mutex_);
    // Each caller cancels exactly the timer it replaced, so two threads setting periods at once
    // leave one timer stored. For zero or less, `timer` is null and the old one is only removed.
    old = std::exchange(periodicRecordTimer_, std::move(timer));
  }
  if (old) old->cancel();
}

void ZORMetaMetricsCollector::setMetricsRecorder(std::weak_ptr<ZORMetricEventRecorder> recorder) {
  std::lock_guard lock(mutex_);
  recorder_ = std::move(recorder);
}

std::shared_ptr<ZORMetricEvent> ZORMetaMetricsCollector::metricEvent() const {
  std::lock_guard lock(mutex_);
  return metricEvent_;
}

void ZORMetaMetricsCollector::setMetricEvent(std::shared_ptr<ZORMetricEvent> event) {
  std::lock_guard lock(mutex_);
  metricEvent_ = std::move(event);
}

void ZORMetaMetricsCollector::recordPeriodically() {
  std::shared_ptr<ZORMetricEvent> event;
  std::shared_ptr<ZORMetricEventRecorder> recorder;
  {
    std::lock_guard lock(mutex_);
    event = metricEvent_;
    // The strong pointer keeps the recorder alive through the call below; if it is already gone,
    // this firing does nothing.
    recorder = recorder_.lock();
  }
  if (!event || !recorder || event->dataPoints().empty()) return;
  recorder->recordMetricEvent(*event);
}
