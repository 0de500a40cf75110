/*
 * Builds one metric event per spoken question as the question moves through its phases, and hands
 * it to the shared manager at the end. The open event is the only state, and the phase methods do
 * nothing without one. Phases are expected in the order start, recording, processing, end, as each
 * stops the timer its predecessor started. Error events are built and recorded on their own,
 * without touching the open one.
 */
#include "app/main/ZubSpeechQuestionMetrics.h"

#include "app/metrics/ZubMetricsManager.h"
#include "metrics/ZORMetricEvent.h"

void ZubSpeechQuestionMetrics::start(const std::string& source, const std::string& requestId) {
  event_.reset();
  auto metrics = ZubMetricsManager::sharedInstance();
  if (!metrics) return;
  event_ = metrics->metricEventWithSource(source);
  if (!event_) return;
  event_->addStringWithName("requestId", requestId);
  event_->startTimerWithName("Total");
  event_->startTimerWithName("Connecting");
  // Both counters are entered at 0 so that the event carries them even if neither thing happens.
  event_->addCounterWithName("success", 0);
  event_->addCounterWithName("manuallyEndpointed", 0);
}

void ZubSpeechQuestionMetrics::recording() {
  if (!event_) return;
  event_->stopTimerWithName("Connecting");
  event_->startTimerWithName("Recording");
}

void ZubSpeechQuestionMetrics::processing() {
  if (!event_) return;
  event_->stopTimerWithName("Recording");
  event_->startTimerWithName("ResponseWait");
}

void ZubSpeechQuestionMetrics::manuallyEndpointed() {
  if (event_) event_->addCounterWithName("manuallyEndpointed", 1);
}

void ZubSpeechQuestionMetrics::end(int64_t code) {
  if (!event_) return;
  std::shared_ptr<ZORMetricEvent> event = std::move(event_);
  // The member is emptied before recording, so a second end() finds nothing open and the question
  // is recorded once.
  event_.reset();
  event->stopTimerWithName("ResponseWait");
  event->stopTimerWithName("Total");
  event->addStringWithName("statusCode", std::to_string(code));
  if (code == 200) {
    event->addCounterWithName("success", 1);
  } else {
    event->removeTimerWithName("Total");
  }
  if (auto metrics = ZubMetricsManager::sharedInstance()) metrics->recordMetricEvent(*event);
}

void ZubSpeechQuestionMetrics::logErrorCode(int64_t code) {
  auto metrics = ZubMetricsManager::sharedInstance();
  if (!metrics) return;
  auto event = metrics->metricEventWithSource(kSource);
  if (!event) return;
  event->addCounterWithName("bailout", 1);
  event->addStringWithName("errorCode", std::to_string(code));
  metrics->recordMetricEvent(*event);
}
