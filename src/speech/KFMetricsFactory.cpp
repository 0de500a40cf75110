/*
 * Supplies the process-wide metrics factory, by default an adapter that passes each call to the
 * metrics library's shared instance. The adapter has no state of its own and looks that instance
 * up on every call. The factory pointer is guarded by a mutex and filled on first use, so a
 * replacement set before then keeps the adapter from being built.
 */
#include "speech/KFMetricsFactory.h"

#include <mutex>

#include "metrics/ZORDefaultMetricsFactory.h"

namespace {

// Forwards to the metrics library's shared factory, which batches, keeps and uploads the events.
class LibraryMetricsFactory : public KFMetricsFactory {
 public:
  std::shared_ptr<ZORMetricEvent> createMetricEvent(const std::string& program,
                                                    const std::string& source,
                                                    int metricEventType) override {
    return ZORDefaultMetricsFactory::sharedInstance()->createMetricEventWithProgram(
        program, source, metricEventType);
  }
  std::shared_ptr<ZORMetricEvent> createConcurrentMetricEvent(const std::string& program,
                                                              const std::string& source,
                                                              int metricEventType) override {
    return ZORDefaultMetricsFactory::sharedInstance()->createConcurrentMetricEventWithProgram(
        program, source, metricEventType);
  }
  void recordMetricEvent(const std::shared_ptr<ZORMetricEvent>& event, int priority) override {
    // The library call takes a reference, so a null event is dropped here instead of being
    // dereferenced.
    if (event) ZORDefaultMetricsFactory::sharedInstance()->recordMetricEvent(*event, priority);
  }
  void setMetricsConfiguration(
      std::shared_ptr<const ZORMetricsConfiguration> configuration) override {
    ZORDefaultMetricsFactory::sharedInstance()->setMetricsConfiguration(std::move(configuration));
  }
  void setDeviceType(const std::string& deviceType) override {
    // An empty text is passed on as no value, so it does not count as a device type.
    ZORDefaultMetricsFactory::sharedInstance()->setDeviceType(
        deviceType.empty() ? std::nullopt : std::optional<std::string>(deviceType));
  }
  void setDeviceSerialNumber(const std::string& serialNumber) override {
    ZORDefaultMetricsFactory::sharedInstance()->setDeviceSerialNumber(
        serialNumber.empty() ? std::nullopt : std::optional<std::string>(serialNumber));
  }
};

std::mutex gFactoryMutex;
std::shared_ptr<KFMetricsFactory> gFactory;

}  // namespace

std::shared_ptr<KFMetricsFactory> KFMetricsFactory::shared() {
  std::lock_guard lock(gFactoryMutex);
  // Created under the lock, so two threads asking at once get the same factory.
  if (!gFactory) gFactory = std::make_shared<LibraryMetricsFactory>();
  return gFactory;
}

void KFMetricsFactory::setShared(std::shared_ptr<KFMetricsFactory> factory) {
  std::lock_guard lock(gFactoryMutex);
  // Null only empties the pointer; the next shared() builds the default. Collectors made earlier
  // keep the factory they hold. The old factory may be destroyed here with the lock held, so its
  // destructor must not call shared() or setShared().
  gFactory = std::move(factory);
}
