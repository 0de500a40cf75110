#include "speech/KFMetricsFactory.h"

#include <mutex>

#include "metrics/ZORConcurrentMetricEvent.h"
#include "metrics/ZORDefaultMetricEvent.h"

namespace {

// Makes real events; recording and the library settings wait for the metrics library's shared
// factory, which this forwards to once the metrics library offers one.
class DetachedMetricsFactory : public KFMetricsFactory {
 public:
  std::shared_ptr<ZORMetricEvent> createMetricEvent(const std::string& program,
                                                    const std::string& source,
                                                    int metricEventType) override {
    return std::make_shared<ZORDefaultMetricEvent>(program, source, metricEventType);
  }
  std::shared_ptr<ZORMetricEvent> createConcurrentMetricEvent(const std::string& program,
                                                              const std::string& source,
                                                              int metricEventType) override {
    return std::make_shared<ZORConcurrentMetricEvent>(program, source, metricEventType);
  }
  void recordMetricEvent(const std::shared_ptr<ZORMetricEvent>& event, int) override {
    if (event) event->dataPointsAndClear();
  }
  void setMetricsConfiguration(std::shared_ptr<const ZORMetricsConfiguration>) override {}
  void setDeviceType(const std::string&) override {}
  void setDeviceSerialNumber(const std::string&) override {}
};

std::mutex gFactoryMutex;
std::shared_ptr<KFMetricsFactory> gFactory;

}  // namespace

std::shared_ptr<KFMetricsFactory> KFMetricsFactory::shared() {
  std::lock_guard lock(gFactoryMutex);
  if (!gFactory) gFactory = std::make_shared<DetachedMetricsFactory>();
  return gFactory;
}

void KFMetricsFactory::setShared(std::shared_ptr<KFMetricsFactory> factory) {
  std::lock_guard lock(gFactoryMutex);
  gFactory = std::move(factory);
}
