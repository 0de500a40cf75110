/*
 * Guards a wrapped metric event with one mutex and a flag that closes it. A change takes the lock,
 * looks at recorded_ and only then reaches the wrapped event, so it lands either wholly before the
 * points are taken or not at all. dataPointsAndClear() sets the flag, and nothing here resets it.
 * The mutex is not recursive, so a method that holds it must not call another locking method of
 * this class.
 */
#include "app/service/ZubQueryMetricEvent.h"

#include <utility>

ZubQueryMetricEvent::ZubQueryMetricEvent(std::shared_ptr<ZORMetricEvent> event)
    : event_(std::move(event)) {}

bool ZubQueryMetricEvent::markTimedOut() {
  std::lock_guard lock(mutex_);
  // Checked under the same lock that dataPointsAndClear() takes, so a true result means that the
  // mark was in place before the points were taken.
  if (recorded_) return false;
  // Removed first, so that the counter ends at 1 however adding treats a counter that already
  // exists; a second time-out mark leaves 1 as well.
  event_->removeCounterWithName("timeout");
  event_->addCounterWithName("timeout", 1);
  return true;
}

bool ZubQueryMetricEvent::isRecorded() const {
  std::lock_guard lock(mutex_);
  // A false answer can be out of date once the lock is released. Code that must act on it should
  // use a method that checks and changes in one step, as markTimedOut() does.
  return recorded_;
}

// Passes on the reference the wrapped event gives; event_ is const, so it names the same event for
// the whole life of this object.
const std::string& ZubQueryMetricEvent::program() const { return event_->program(); }

const std::string& ZubQueryMetricEvent::source() const { return event_->source(); }

int ZubQueryMetricEvent::metricEventType() const { return event_->metricEventType(); }

void ZubQueryMetricEvent::addCounterWithName(std::string_view name, double value) {
  std::lock_guard lock(mutex_);
  if (!recorded_) event_->addCounterWithName(name, value);
}

void ZubQueryMetricEvent::removeCounterWithName(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (!recorded_) event_->removeCounterWithName(name);
}

void ZubQueryMetricEvent::addTimerWithName(std::string_view name, double value) {
  std::lock_guard lock(mutex_);
  if (!recorded_) event_->addTimerWithName(name, value);
}

void ZubQueryMetricEvent::addTimerWithName(std::string_view name, double value, int64_t samples) {
  std::lock_guard lock(mutex_);
  if (!recorded_) event_->addTimerWithName(name, value, samples);
}

void ZubQueryMetricEvent::startTimerWithName(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (!recorded_) event_->startTimerWithName(name);
}

void ZubQueryMetricEvent::stopTimerWithName(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (!recorded_) event_->stopTimerWithName(name);
}

void ZubQueryMetricEvent::removeTimerWithName(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (!recorded_) event_->removeTimerWithName(name);
}

void ZubQueryMetricEvent::addStringWithName(std::string_view name, std::string_view value) {
  std::lock_guard lock(mutex_);
  if (!recorded_) event_->addStringWithName(name, value);
}

void ZubQueryMetricEvent::removeStringWithName(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (!recorded_) event_->removeStringWithName(name);
}

void ZubQueryMetricEvent::addClickstreamStringWithName(std::string_view name,
                                                       std::string_view value) {
  std::lock_guard lock(mutex_);
  if (!recorded_) event_->addClickstreamStringWithName(name, value);
}

void ZubQueryMetricEvent::clear() {
  std::lock_guard lock(mutex_);
  // Leaves recorded_ as it is, so clearing does not open a recorded event again.
  event_->clear();
}

std::vector<ZORDataPoint> ZubQueryMetricEvent::dataPoints() const {
  std::lock_guard lock(mutex_);
  // Reads as empty after recording, in line with what a second dataPointsAndClear() gives.
  if (recorded_) return {};
  return event_->dataPoints();
}

void ZubQueryMetricEvent::addDataPoint(const ZORDataPoint& dataPoint) {
  std::lock_guard lock(mutex_);
  if (!recorded_) event_->addDataPoint(dataPoint);
}

void ZubQueryMetricEvent::addDataPoints(const std::vector<ZORDataPoint>& dataPoints) {
  std::lock_guard lock(mutex_);
  if (!recorded_) event_->addDataPoints(dataPoints);
}

std::vector<ZORDataPoint> ZubQueryMetricEvent::dataPointsAndClear() {
  std::lock_guard lock(mutex_);
  if (recorded_) return {};
  // Set under the lock together with the taking of the points: of two threads that call at once,
  // the second finds true and gets an empty list.
  recorded_ = true;
  return event_->dataPointsAndClear();
}
