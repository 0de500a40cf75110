#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "speech/KFMetricsCollector.h"
#include "speech/LibraryEventsMetricsFactory.h"

namespace speechtest {

// Keeps the metric events the speech library records, by source, as name -> value text.
class SpeechMetricsRecorder : public LibraryEventsMetricsFactory {
 public:
  struct Recorded {
    std::string source;
    int priority = 0;
    std::map<std::string, std::string> values;  // counters and timers (value text)
  };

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
