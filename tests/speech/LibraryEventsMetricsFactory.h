#pragma once

#include <memory>
#include <string>

#include "metrics/ZORConcurrentMetricEvent.h"
#include "metrics/ZORDefaultMetricEvent.h"
#include "speech/KFMetricsFactory.h"

namespace speechtest {

// A metrics factory for tests that makes the metrics library's own events (plain and concurrent);
// what is done with recorded events and the settings is left to the subclass.
class LibraryEventsMetricsFactory : public KFMetricsFactory {
 public:
  std::shared_ptr<ZORMetricEvent> createMetricEvent(const std::string& program,
                                                    const std::string& source, int type) override {
    return std::make_shared<ZORDefaultMetricEvent>(program, source, type);
  }
  std::shared_ptr<ZORMetricEvent> createConcurrentMetricEvent(const std::string& program,
                                                              const std::string& source,
                                                              int type) override {
    return std::make_shared<ZORConcurrentMetricEvent>(program, source, type);
  }
};

}  // namespace speechtest
