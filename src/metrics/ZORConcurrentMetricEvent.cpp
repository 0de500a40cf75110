/*
 * Makes a metric event shareable by putting one lock around each call to an inner event that does
 * the actual collecting. Recording calls, reads and the final collection all contend for that same
 * lock, so each sees the inner event between complete calls. The guarantee covers single calls: a
 * sequence of calls can be interleaved with those of other threads.
 */
#include "metrics/ZORConcurrentMetricEvent.h"

// The inner event is created here and its pointer is const, so the methods forward without a null
// test.
ZORConcurrentMetricEvent::ZORConcurrentMetricEvent(std::string program, std::string source,
                                                   int metricEventType)
    : delegateMetricEvent_(std::make_shared<ZORDefaultMetricEvent>(
          std::move(program), std::move(source), metricEventType)) {}

const std::string& ZORConcurrentMetricEvent::program() const {
  // The lock covers fetching the reference, not the caller's later reading of the string, so the
  // inner event's program text must not change while callers hold it.
  std::lock_guard lock(lock_);
  return delegateMetricEvent_->program();
}

const std::string& ZORConcurrentMetricEvent::source() const {
  std::lock_guard lock(lock_);
  return delegateMetricEvent_->source();
}

int ZORConcurrentMetricEvent::metricEventType() const {
  std::lock_guard lock(lock_);
  return delegateMetricEvent_->metricEventType();
}

void ZORConcurrentMetricEvent::addCounterWithName(std::string_view name, double value) {
  std::lock_guard lock(lock_);
  delegateMetricEvent_->addCounterWithName(name, value);
}

void ZORConcurrentMetricEvent::removeCounterWithName(std::string_view name) {
  std::lock_guard lock(lock_);
  delegateMetricEvent_->removeCounterWithName(name);
}

void ZORConcurrentMetricEvent::addTimerWithName(std::string_view name, double value) {
  std::lock_guard lock(lock_);
  delegateMetricEvent_->addTimerWithName(name, value);
}

void ZORConcurrentMetricEvent::addTimerWithName(std::string_view name, double value,
                                                int64_t samples) {
  std::lock_guard lock(lock_);
  delegateMetricEvent_->addTimerWithName(name, value, samples);
}

// Start and stop are separate holds of the lock, so threads that time work under the same name
// address the same timer name in the inner event.
void ZORConcurrentMetricEvent::startTimerWithName(std::string_view name) {
  std::lock_guard lock(lock_);
  delegateMetricEvent_->startTimerWithName(name);
}

void ZORConcurrentMetricEvent::stopTimerWithName(std::string_view name) {
  std::lock_guard lock(lock_);
  delegateMetricEvent_->stopTimerWithName(name);
}

void ZORConcurrentMetricEvent::removeTimerWithName(std::string_view name) {
  std::lock_guard lock(lock_);
  delegateMetricEvent_->removeTimerWithName(name);
}

void ZORConcurrentMetricEvent::addStringWithName(std::string_view name, std::string_view value) {
  std::lock_guard lock(lock_);
  delegateMetricEvent_->addStringWithName(name, value);
}

void ZORConcurrentMetricEvent::removeStringWithName(std::string_view name) {
  std::lock_guard lock(lock_);
  delegateMetricEvent_->removeStringWithName(name);
}

void ZORConcurrentMetricEvent::addClickstreamStringWithName(std::string_view name,
                                                            std::string_view value) {
  std::lock_guard lock(lock_);
  delegateMetricEvent_->addClickstreamStringWithName(name, value);
}

void ZORConcurrentMetricEvent::clear() {
  std::lock_guard lock(lock_);
  delegateMetricEvent_->clear();
}

// The points are returned by value, so the caller can walk them after the lock is released.
// Calling this and then clear() would lose a point added between the two; dataPointsAndClear()
// closes that gap.
std::vector<ZORDataPoint> ZORConcurrentMetricEvent::dataPoints() const {
  std::lock_guard lock(lock_);
  return delegateMetricEvent_->dataPoints();
}

void ZORConcurrentMetricEvent::addDataPoint(const ZORDataPoint& dataPoint) {
  std::lock_guard lock(lock_);
  delegateMetricEvent_->addDataPoint(dataPoint);
}

// The whole vector goes in under one hold, so a concurrent collection gets all of these points or
// none.
void ZORConcurrentMetricEvent::addDataPoints(const std::vector<ZORDataPoint>& dataPoints) {
  std::lock_guard lock(lock_);
  delegateMetricEvent_->addDataPoints(dataPoints);
}

std::vector<ZORDataPoint> ZORConcurrentMetricEvent::dataPointsAndClear() {
  std::lock_guard lock(lock_);
  return delegateMetricEvent_->dataPointsAndClear();
}
