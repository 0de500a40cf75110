#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "metrics/ZORConcurrentMetricEvent.h"
#include "metrics/ZORDefaultMetricEvent.h"
#include "speech/KFMetricsCollector.h"
#include "speech/KFMetricsFactory.h"

namespace speechtest {

// Keeps the metric events the speech library records, by source, as name -> value text.
class SpeechMetricsRecorder : public KFMetricsFactory {
 public:
  struct Recorded {
    std::string source;
    int priority = 0;
    std::map<std::string, std::string> values;  // counters and timers (value text)
  };

  std::shared_ptr<ZORMetricEvent> createMetricEvent(const std::string& program,
                                                    const std::string& source, int type) override {
    return std::make_shared<ZORDefaultMetricEvent>(program, source, type);
  }
  std::shared_ptr<ZORMetricEvent> createConcurrentMetricEvent(const std::string& program,
                                                              const std::string& source,
                                                              int type) override {
    return std::make_shared<ZORConcurrentMetricEvent>(program, source, type);
  }
  void recordMetricEvent(const std::shared_ptr<ZORMetricEvent>& event, int priority) override {
    Recorded entry{event->source(), priority, {}};
    for (const ZORDataPoint& point : event->dataPointsAndClear()) {
      entry.values[point.name()] = point.value().value_or("");
    }
    std::lock_guard lock(mutex_);
    recorded_.push_back(std::move(entry));
  }
  void setMetricsConfiguration(std::shared_ptr<const ZORMetricsConfiguration>) override {}
  void setDeviceType(const std::string&) override {}
  void setDeviceSerialNumber(const std::string&) override {}

  std::vector<Recorded> recorded() const {
    std::lock_guard lock(mutex_);
    return recorded_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Recorded> recorded_;
};

}  // namespace speechtest
