/*
 * Creates metric events and passes their data points to an engine that is built when first needed.
 * Recording empties the event, then finds the engine through an atomic pointer and takes the lock
 * only while that pointer is null. The device setters and uploadMetrics() go through
 * metricsEngine(), which locks on each call. The mutex guards the configuration, the engine, the
 * list of held engines and the refused configuration, and each change of engine updates the atomic
 * pointer under it.
 */
#include "metrics/ZORDefaultMetricsFactory.h"

#include "metrics/ZORConcurrentMetricEvent.h"
#include "metrics/ZORDefaultClickStreamMetricEvent.h"
#include "metrics/ZORDefaultMetricEvent.h"
#include "metrics/ZORLog.h"
#include "metrics/ZORMetaMetricsCollector.h"
#include "metrics/ZORUtils.h"

std::shared_ptr<ZORDefaultMetricsFactory> ZORDefaultMetricsFactory::sharedInstance() {
  // Concurrent first callers wait for one initialisation, and the collector has its recorder
  // before any of them gets the factory. Nothing called in here may come back to sharedInstance(),
  // as re-entering the initialisation of a static is undefined.
  static const std::shared_ptr<ZORDefaultMetricsFactory> shared = [] {
    auto factory = std::make_shared<ZORDefaultMetricsFactory>();
    ZORMetaMetricsCollector::sharedInstance()->setMetricsRecorder(factory);
    return factory;
  }();
  return shared;
}

ZORDefaultMetricsFactory::ZORDefaultMetricsFactory(ZORMetricsEngine::Options engineOptions)
    : engineOptions_(std::move(engineOptions)) {}

std::shared_ptr<const ZORMetricsConfiguration> ZORDefaultMetricsFactory::metricsConfiguration() {
  std::lock_guard lock(mutex_);
  // Null stands for "not set", so setting a null configuration brings the defaults back on the
  // next read.
  if (!metricsConfiguration_) metricsConfiguration_ = ZORMetricsConfiguration::initWithDefaults();
  return metricsConfiguration_;
}

void ZORDefaultMetricsFactory::setMetricsConfiguration(
    std::shared_ptr<const ZORMetricsConfiguration> configuration) {
  std::lock_guard lock(mutex_);
  metricsConfiguration_ = std::move(configuration);
  // Allows a fresh attempt, even when the object just set is the one that was refused before.
  refusedConfiguration_.reset();
}

std::shared_ptr<ZORMetricsEngine> ZORDefaultMetricsFactory::metricsEngine() {
  // Held during the whole build, so simultaneous first callers share one engine. The mutex is not
  // recursive: nothing that runs while the engine is created may call a locking method of this
  // factory on the same thread.
  std::lock_guard lock(mutex_);
  if (metricsEngine_) return metricsEngine_;
  // The default has to be filled in before the comparison below, where an unset configuration
  // would equal the empty refusedConfiguration_ and be turned away.
  if (!metricsConfiguration_) metricsConfiguration_ = ZORMetricsConfiguration::initWithDefaults();
  // A configuration that was refused once is refused again without a word: its error was logged.
  if (refusedConfiguration_ == metricsConfiguration_) return nullptr;
  auto made = ZORMetricsEngine::create(metricsConfiguration_, engineOptions_);
  if (!made) {
    ZORLog::errorWithFormat("ZORDefaultMetricsFactory::metricsEngine No engine: %s",
                            made.error().description.c_str());
    refusedConfiguration_ = metricsConfiguration_;
    return nullptr;
  }
  metricsEngine_ = std::move(made).value();
  // The engine gets its lasting owner before its raw pointer is published on the next line.
  heldEngines_.push_back(metricsEngine_);
  // The release store pairs with the acquire load in recordMetricEvent(): a thread that sees the
  // pointer also sees the finished engine.
  currentEngine_.store(metricsEngine_.get(), std::memory_order_release);
  return metricsEngine_;
}

void ZORDefaultMetricsFactory::setMetricsEngine(std::shared_ptr<ZORMetricsEngine> engine) {
  std::lock_guard lock(mutex_);
  // Null is allowed: the atomic pointer becomes null as well, and the next recording builds an
  // engine from the configuration. A replaced engine lives on in heldEngines_, which only grows.
  metricsEngine_ = std::move(engine);
  if (metricsEngine_) heldEngines_.push_back(metricsEngine_);
  currentEngine_.store(metricsEngine_.get(), std::memory_order_release);
}

bool ZORDefaultMetricsFactory::hasMetricsEngine() {
  std::lock_guard lock(mutex_);
  return metricsEngine_ != nullptr;
}

void ZORDefaultMetricsFactory::setDeviceSerialNumber(std::optional<std::string> value) {
  // If no engine can be made, the value is dropped and not kept for a later one. The same goes for
  // the setters below.
  if (auto engine = metricsEngine()) engine->deviceUtil()->setDeviceSerialNumber(std::move(value));
}

void ZORDefaultMetricsFactory::setDeviceType(std::optional<std::string> value) {
  if (auto engine = metricsEngine()) engine->deviceUtil()->setDeviceType(std::move(value));
}

void ZORDefaultMetricsFactory::setCountryOfResidence(std::optional<std::string> value) {
  if (auto engine = metricsEngine()) engine->deviceUtil()->setCountryOfResidence(std::move(value));
}

void ZORDefaultMetricsFactory::setPreferredMarketplace(std::optional<std::string> value) {
  if (auto engine = metricsEngine()) {
    engine->deviceUtil()->setPreferredMarketplace(std::move(value));
  }
}

void ZORDefaultMetricsFactory::setOAuthHelper(std::weak_ptr<CMIOAuthHelper> helper) {
  if (auto engine = metricsEngine()) engine->deviceUtil()->setOAuthHelper(std::move(helper));
}

void ZORDefaultMetricsFactory::setRequestSigner(std::weak_ptr<ZORRequestSigner> signer) {
  if (auto engine = metricsEngine()) engine->deviceUtil()->setRequestSigner(std::move(signer));
}

std::shared_ptr<ZORMetricEvent> ZORDefaultMetricsFactory::createMetricEventWithProgram(
    std::string program, std::string source) {
  // Type 0 reports each timer as its total together with its sample count.
  return createMetricEventWithProgram(std::move(program), std::move(source), 0);
}

std::shared_ptr<ZORMetricEvent> ZORDefaultMetricsFactory::createMetricEventWithProgram(
    std::string program, std::string source, int metricEventType) {
  return std::make_shared<ZORDefaultMetricEvent>(std::move(program), std::move(source),
                                                 metricEventType);
}

std::shared_ptr<ZORMetricEvent> ZORDefaultMetricsFactory::createConcurrentMetricEventWithProgram(
    std::string program, std::string source, int metricEventType) {
  return std::make_shared<ZORConcurrentMetricEvent>(std::move(program), std::move(source),
                                                    metricEventType);
}

std::shared_ptr<ZORClickStreamMetricEvent>
ZORDefaultMetricsFactory::createClickStreamMetricEventWithProgram(std::string program,
                                                                  std::string source) {
  return createClickStreamMetricEventWithProgram(std::move(program), std::move(source), 0);
}

std::shared_ptr<ZORClickStreamMetricEvent>
ZORDefaultMetricsFactory::createClickStreamMetricEventWithProgram(std::string program,
                                                                  std::string source,
                                                                  int metricEventType) {
  return std::make_shared<ZORDefaultClickStreamMetricEvent>(std::move(program), std::move(source),
                                                            metricEventType);
}

void ZORDefaultMetricsFactory::recordMetricEvent(ZORMetricEvent& event) {
  recordMetricEvent(event, ZORMetricPriorityNormal);
}

void ZORDefaultMetricsFactory::recordMetricEvent(ZORMetricEvent& event, int priority) {
  // The entry is stamped with the time of recording, not the time the event was created.
  recordMetricEvent(event, priority, ZORUtils::currentTimeMillis());
}

void ZORDefaultMetricsFactory::recordMetricEvent(ZORMetricEvent& event, int priority,
                                                 int64_t timestampMillis) {
  // The event is emptied first, so one without points never causes an engine to be built. Points
  // taken here are gone if no engine can be made.
  std::vector<ZORDataPoint> dataPoints = event.dataPointsAndClear();
  if (dataPoints.empty()) {
    ZORLog::warnWithFormat(
        "ZORDefaultMetricsFactory::recordMetricEvent Ignoring MetricEvent with no datapoints: "
        "Program = %s, Source = %s ",
        event.program().c_str(), event.source().c_str());
    return;
  }
  ZORMetricsEngine* engine = currentEngine_.load(std::memory_order_acquire);
  // Only needed until an engine exists, since metricsEngine() also stores the atomic pointer. The
  // raw pointer stays valid after the temporary shared_ptr is gone because heldEngines_ owns the
  // engine too.
  if (!engine) engine = metricsEngine().get();
  if (engine) {
    engine->recordMetricEntry(event.program(), event.source(), timestampMillis, dataPoints,
                              priority);
  }
}

void ZORDefaultMetricsFactory::uploadMetrics() {
  if (auto engine = metricsEngine()) engine->uploadMetrics();
}
