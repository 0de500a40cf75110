#pragma once

class ZORMetricEvent;

// Records a metric event at the normal priority with the current time, taking and clearing its
// data points in one step (an event without data points records nothing). The metrics factory
// is the library's recorder. Any thread.
class ZORMetricEventRecorder {
 public:
  virtual ~ZORMetricEventRecorder() = default;
  virtual void recordMetricEvent(ZORMetricEvent& event) = 0;
};
