#pragma once

#include <memory>
#include <string>

#include "metrics/ZORMetricEvent.h"

// The application's door to the metrics library: components take their events from it and hand
// them back to be recorded. The process has one manager, set once at start-up; until one is set
// (and in unit tests that set none) sharedInstance() is null and every call through it does
// nothing, so callers check it.
//
//   if (auto metrics = ZubMetricsManager::sharedInstance()) metrics->recordMetricEvent(event);
//
// Any thread: implementations take the event's data points at once and record them on the
// metrics library's own queues.
class ZubMetricsManager {
 public:
  virtual ~ZubMetricsManager() = default;

  static std::shared_ptr<ZubMetricsManager> sharedInstance();
  // Installs the process's manager (nullptr: none).
  static void setSharedInstance(std::shared_ptr<ZubMetricsManager> manager);

  // A new event of the application's program with the given source and its standard strings.
  virtual std::shared_ptr<ZORMetricEvent> metricEventWithSource(const std::string& source) = 0;
  // Takes the event's data points (clearing it) and records them at the normal priority.
  virtual void recordMetricEvent(const std::shared_ptr<ZORMetricEvent>& event) = 0;
};
