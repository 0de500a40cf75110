#pragma once

#include <memory>
#include <mutex>

#include "metrics/ZORDefaultMetricEvent.h"

// A metric event that several threads may share: every call takes the event's own recursive
// lock and forwards to an inner ZORDefaultMetricEvent, and dataPointsAndClear() takes the points
// and clears in one hold of the lock. Any thread.
class ZORConcurrentMetricEvent : public virtual ZORMetricEvent {
 public:
  ZORConcurrentMetricEvent(std::string program, std::string source, int metricEventType);

  const std::string& program() const override;
  const std::string& source() const override;
  int metricEventType() const override;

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
  std::vector<ZORDataPoint> dataPointsAndClear() override;

  // The inner event. Touching it directly bypasses the lock: only while no other thread uses
  // this event.
  const std::shared_ptr<ZORDefaultMetricEvent>& delegateMetricEvent() const {
    return delegateMetricEvent_;
  }

 private:
  const std::shared_ptr<ZORDefaultMetricEvent> delegateMetricEvent_;
  mutable std::recursive_mutex lock_;
};
