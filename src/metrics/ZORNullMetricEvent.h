#pragma once

#include "metrics/ZORMetricEvent.h"

// An event that records nothing: it keeps its program, source and type, ignores every change and
// has no data points. For callers that must hold an event. Any thread.
class ZORNullMetricEvent : public virtual ZORMetricEvent {
 public:
  ZORNullMetricEvent(std::string program, std::string source, int metricEventType)
      : program_(std::move(program)),
        source_(std::move(source)),
        metricEventType_(metricEventType) {}

  const std::string& program() const override { return program_; }
  const std::string& source() const override { return source_; }
  int metricEventType() const override { return metricEventType_; }

  void addCounterWithName(std::string_view, double) override {}
  void removeCounterWithName(std::string_view) override {}
  void addTimerWithName(std::string_view, double) override {}
  void addTimerWithName(std::string_view, double, int64_t) override {}
  void startTimerWithName(std::string_view) override {}
  void stopTimerWithName(std::string_view) override {}
  void removeTimerWithName(std::string_view) override {}
  void addStringWithName(std::string_view, std::string_view) override {}
  void removeStringWithName(std::string_view) override {}
  void addClickstreamStringWithName(std::string_view, std::string_view) override {}
  void clear() override {}
  std::vector<ZORDataPoint> dataPoints() const override { return {}; }
  void addDataPoint(const ZORDataPoint&) override {}
  void addDataPoints(const std::vector<ZORDataPoint>&) override {}

 private:
  std::string program_;
  std::string source_;
  int metricEventType_;
};
