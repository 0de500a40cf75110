#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/ZORDataPoint.h"

// A metric event: it belongs to a program and a source and collects named counters, timers,
// strings and click-stream strings while the activity it describes runs; recording turns it into
// a flat list of data points. The four name spaces are separate. Values of counters and timers are
// doubles (timers in milliseconds). Which thread may use an event is up to the implementation.
//
//   auto event = std::make_shared<ZORDefaultMetricEvent>("DedeZIDaz", "ZubClient", 0);
//   event->startTimerWithName("ResponseTime");
//   event->addCounterWithName("Retries", 1);
//   ...
//   event->stopTimerWithName("ResponseTime");
//   std::vector<ZORDataPoint> points = event->dataPointsAndClear();  // what recording takes
class ZORMetricEvent {
 public:
  virtual ~ZORMetricEvent() = default;

  virtual const std::string& program() const = 0;
  virtual const std::string& source() const = 0;
  // 0: timers report their total and sample count; 1: their average per sample.
  virtual int metricEventType() const = 0;

  virtual void addCounterWithName(std::string_view name, double value) = 0;
  virtual void removeCounterWithName(std::string_view name) = 0;
  virtual void addTimerWithName(std::string_view name, double value) = 0;
  virtual void addTimerWithName(std::string_view name, double value, int64_t samples) = 0;
  virtual void startTimerWithName(std::string_view name) = 0;
  virtual void stopTimerWithName(std::string_view name) = 0;
  virtual void removeTimerWithName(std::string_view name) = 0;
  virtual void addStringWithName(std::string_view name, std::string_view value) = 0;
  virtual void removeStringWithName(std::string_view name) = 0;
  virtual void addClickstreamStringWithName(std::string_view name, std::string_view value) = 0;
  // Empties counters, timers (runs in progress included) and strings; click-stream strings stay.
  virtual void clear() = 0;
  // The current contents as data points; the event is not changed.
  virtual std::vector<ZORDataPoint> dataPoints() const = 0;
  // Merges a data point back into the event by its kind.
  virtual void addDataPoint(const ZORDataPoint& dataPoint) = 0;
  virtual void addDataPoints(const std::vector<ZORDataPoint>& dataPoints) = 0;

  // Takes the data points and clears the event. This default is the two separate calls; an event
  // that is shared between threads makes it one atomic step.
  virtual std::vector<ZORDataPoint> dataPointsAndClear() {
    std::vector<ZORDataPoint> points = dataPoints();
    clear();
    return points;
  }
};
