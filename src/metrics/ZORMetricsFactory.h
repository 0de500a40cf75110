/*
 * Declares a purely abstract interface: callers get an event from a create method, fill it in,
 * pass it to a recordMetricEvent overload and call uploadMetrics to send what was recorded.
 * Creation hands out shared ownership, while recording only borrows the event for the call.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metrics/ZORClickStreamMetricEvent.h"
#include "metrics/ZORMetricEvent.h"

// What callers of the metrics library use: make events, record them with a priority, upload.
class ZORMetricsFactory {
 public:
  // Virtual, so that destroying an implementation through a pointer to this interface runs the
  // implementation's own destructor.
  virtual ~ZORMetricsFactory() = default;

  virtual std::shared_ptr<ZORMetricEvent> createMetricEventWithProgram(std::string program,
                                                                       std::string source) = 0;
  virtual std::shared_ptr<ZORMetricEvent> createMetricEventWithProgram(std::string program,
                                                                       std::string source,
                                                                       int metricEventType) = 0;
  virtual std::shared_ptr<ZORMetricEvent> createConcurrentMetricEventWithProgram(
      std::string program, std::string source, int metricEventType) = 0;
  virtual std::shared_ptr<ZORClickStreamMetricEvent> createClickStreamMetricEventWithProgram(
      std::string program, std::string source) = 0;
  virtual std::shared_ptr<ZORClickStreamMetricEvent> createClickStreamMetricEventWithProgram(
      std::string program, std::string source, int metricEventType) = 0;
  // Takes a reference, so null cannot be passed: a caller holding a shared_ptr must know it is set
  // before dereferencing it.
  virtual void recordMetricEvent(ZORMetricEvent& event) = 0;
  virtual void recordMetricEvent(ZORMetricEvent& event, int priority) = 0;
  virtual void recordMetricEvent(ZORMetricEvent& event, int priority, int64_t timestampMillis) = 0;
  virtual void uploadMetrics() = 0;
};
