#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/ZORMetricEvent.h"

// The "ZubQuery" metric event of one question. The question client changes it on the main loop
// (among others the time-out mark of a question that waited too long) while the store manager
// completes and records the same event on the storage queue after storing the reply. Every call
// therefore runs under one lock, the time-out mark is one step under it, and recording (the
// metrics library takes dataPointsAndClear()) closes the event under the same lock: it is
// recorded once, and whatever comes afterwards (a time-out mark, a second reply) is dropped and
// never recorded.
//
//   auto event = std::make_shared<ZubQueryMetricEvent>(metrics->metricEventWithSource("ZubQuery"));
//   event->markTimedOut();               // main loop
//   metrics->recordMetricEvent(*event);  // storage queue; later changes are dropped
//
// Any thread.
class ZubQueryMetricEvent : public ZORMetricEvent {
 public:
  // Wraps `event` (not null), which nothing else may touch from then on.
  explicit ZubQueryMetricEvent(std::shared_ptr<ZORMetricEvent> event);

  // Sets the counter "timeout" to 1 in one step (whatever it held). False, with nothing changed,
  // once the event has been recorded.
  bool markTimedOut();
  // True once dataPointsAndClear() has taken the points (the event was recorded).
  bool isRecorded() const;

  const std::string& program() const override;
  const std::string& source() const override;
  int metricEventType() const override;

  // Each change is dropped once the event has been recorded.
  void addCounterWithName(std::string_view name, double value) override;
  void removeCounterWithName(std::string_view name) override;
  void addTimerWithName(std::string_view name, double value) override;
  void addTimerWithName(std::string_view name, double value, int64_t samples) override;
  void startTimerWithName(std::string_view name) override;
  void stopTimerWithName(std::string_view name) override;
  void removeTimerWithName(std::string_view name) override;
  void addStringWithName(std::string_view name, std::string_view value) override;
  void removeStringWithName(std::string_view name) override;
  void addClickstreamStringWithName(std::string_view name, std::string_view value) override;
  void clear() override;
  std::vector<ZORDataPoint> dataPoints() const override;
  void addDataPoint(const ZORDataPoint& dataPoint) override;
  void addDataPoints(const std::vector<ZORDataPoint>& dataPoints) override;
  // The first call takes the points and closes the event; every later call gives none, so a
  // metrics library that skips empty events records the question once.
  std::vector<ZORDataPoint> dataPointsAndClear() override;

 private:
  const std::shared_ptr<ZORMetricEvent> event_;
  mutable std::mutex mutex_;
  bool recorded_ = false;
};
