/*
 * Gathers the outcome flags, timers and strings of one speech request and hands them to the
 * metrics factory once. A collector takes the shared factory and opens its event in create(), is
 * then fed by the request's calls, and ends with publish(), which adds the flags as counters,
 * copies the numbers into a second event and records both. The mode and the configured flag are
 * shared by the whole process, so a later mode change also affects collectors that already exist.
 */
#include "speech/KFMetricsCollector.h"

#include <atomic>
#include <cstdlib>

#include "platform/NumberText.h"

namespace {

std::atomic<int64_t> gMode{1};
std::atomic<bool> gConfigured{false};

}  // namespace

void KFMetricsCollector::configure(int64_t mode) {
  // Set in every mode, so that create() does not configure again after an explicit call.
  gConfigured = true;
  gMode = mode;
  if (mode != 2) return;
  std::shared_ptr<KFMetricsFactory> factory = KFMetricsFactory::shared();
  factory->setMetricsConfiguration(ZORMetricsConfiguration::initWithDefaults());
  std::string deviceType = speechDeviceType();
  if (!deviceType.empty()) factory->setDeviceType(deviceType);
}

int64_t KFMetricsCollector::metricsMode() { return gMode; }

std::string KFMetricsCollector::speechDeviceType() {
  const char* setting = std::getenv("ZUB_SPEECH_DEVICE_TYPE");
  return setting != nullptr ? std::string(setting) : std::string(kDefaultDeviceType);
}

void KFMetricsCollector::resetForTesting() {
  gMode = 1;
  gConfigured = false;
}

KFMetricsCollector::KFMetricsCollector(std::shared_ptr<KFMetricsFactory> factory)
    : factory_(std::move(factory)) {}

std::shared_ptr<KFMetricsCollector> KFMetricsCollector::create(
    const std::optional<std::string>& deviceId) {
  if (gMode == 0 || !deviceId) return nullptr;
  std::shared_ptr<KFMetricsCollector> collector(new KFMetricsCollector(KFMetricsFactory::shared()));
  collector->mEvent = collector->factory_->createConcurrentMetricEvent(kProgram, kSource, 0);
  if (!gConfigured) configure(gMode);
  // Comes after configure(), so in mode 2 the library has its configuration before it receives the
  // serial number.
  collector->setDeviceId(deviceId);
  return collector;
}

void KFMetricsCollector::setDeviceId(const std::optional<std::string>& deviceId) {
  // The mode is read at each call, so the id is kept here in modes 0 and 1 but not passed on.
  if (mPublished || !deviceId) return;
  deviceId_ = *deviceId;
  if (gMode == 2) factory_->setDeviceSerialNumber(deviceId_);
}

void KFMetricsCollector::requestAutomaticallyEndpointed() {
  if (!mPublished) mAutomaticEndpointingUsed = 1;
}

void KFMetricsCollector::requestCancelled() {
  if (!mPublished) mRequestCancelled = 1;
}

void KFMetricsCollector::requestConnectionFailed() {
  if (mPublished) return;
  // Flags are set to 1, not counted up, so repeated failures still publish 1. A failed connection
  // alone gives RequestFailed 1, ConnectionFailed 1 and RequestReturnedWithError 0.
  mClientConnectionFailed = 1;
  mFailedRequest = 1;
}

void KFMetricsCollector::requestReturnedError() {
  if (mPublished) return;
  mRequestError = 1;
  mFailedRequest = 1;
}

void KFMetricsCollector::startTimerWithName(const std::string& name) {
  if (!mPublished) mEvent->startTimerWithName(name);
}

void KFMetricsCollector::stopTimerWithName(const std::string& name) {
  if (!mPublished) mEvent->stopTimerWithName(name);
}

void KFMetricsCollector::cancelTimerWithName(const std::string& name) {
  if (!mPublished) mEvent->removeTimerWithName(name);
}

void KFMetricsCollector::addMetadataWithKey(const std::string& key,
                                            const std::optional<std::string>& value) {
  if (!mPublished) mEvent->addStringWithName(key, value.value_or("Unknown"));
}

std::shared_ptr<ZORMetricEvent> KFMetricsCollector::createClientSpecificEvent() const {
  std::shared_ptr<ZORMetricEvent> event =
      factory_->createMetricEvent(kProgram, std::string(kSource) + "_" + mLibraryVersion, 0);
  // Points of other types, such as the strings, are left out. A value that is missing or cannot be
  // parsed is copied as 0.
  for (const ZORDataPoint& point : mEvent->dataPoints()) {
    if (point.dataPointType() != COUNTER && point.dataPointType() != TIMER) continue;
    // The value text read as a single-precision number, as the metrics library's readers do.
    auto value = static_cast<double>(static_cast<float>(
        platform::NumberText::parseDouble(point.value().value_or("0")).value_or(0)));
    if (point.dataPointType() == COUNTER) {
      event->addCounterWithName(point.name(), value);
    } else {
      event->addTimerWithName(point.name(), value);
    }
  }
  return event;
}

void KFMetricsCollector::publish() {
  if (mPublished) return;
  // The counters must be added before the copy is made, or the second event would lack them. They
  // are written even when 0.
  mEvent->addCounterWithName("RequestFailed", mFailedRequest);
  mEvent->addCounterWithName("ConnectionFailed", mClientConnectionFailed);
  mEvent->addCounterWithName("RequestReturnedWithError", mRequestError);
  mEvent->addCounterWithName("AutomaticEndpointingUsed", mAutomaticEndpointingUsed);
  mEvent->addCounterWithName("RequestCancelled", mRequestCancelled);
  // Recording takes the data points out of the event, so the copy has to be made first.
  std::shared_ptr<ZORMetricEvent> clientEvent = createClientSpecificEvent();
  factory_->recordMetricEvent(mEvent, ZORMetricPriorityHigh);
  factory_->recordMetricEvent(clientEvent, ZORMetricPriorityHigh);
  // Set last, since it turns later calls on this collector into no-ops.
  mPublished = true;
}
