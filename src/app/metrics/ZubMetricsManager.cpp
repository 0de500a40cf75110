/*
 * Provides one process-wide manager that configures a metrics factory, creates events carrying a
 * common set of strings and hands them back to the factory for recording. The shared manager is an
 * installed one if there is one, else one built lazily and set up before any caller sees it. Open
 * session and screen events are held under one mutex; stopping a timer takes the event out under
 * the lock and records it after the lock is released.
 */
#include "app/metrics/ZubMetricsManager.h"

#include <atomic>
#include <cstdlib>

#include "app/metrics/ZubInstallIdentifier.h"
#include "platform/DeviceInfo.h"
#include "platform/Locale.h"
#include "platform/Log.h"

namespace {
std::atomic<bool> inUnitTest{false};
std::mutex installedMutex;
std::shared_ptr<ZubMetricsManager> installed;
}  // namespace

void ZubMetricsManager::setSharedInstance(std::shared_ptr<ZubMetricsManager> manager) {
  std::lock_guard lock(installedMutex);
  installed = std::move(manager);
}

std::shared_ptr<ZubMetricsManager> ZubMetricsManager::sharedInstance() {
  {
    std::lock_guard lock(installedMutex);
    // An installed manager is returned even while the unit-test flag is set; the flag holds back
    // only the built-in one.
    if (installed) return installed;
  }
  if (isInUnitTest()) return nullptr;
  // A local static is initialised once even when threads race, and the others wait until setUp has
  // finished. Nothing that runs inside this initialiser may call sharedInstance() on the same
  // thread, since re-entering it is undefined.
  static const std::shared_ptr<ZubMetricsManager> shared = [] {
    auto manager = std::make_shared<ZubMetricsManager>(ZORDefaultMetricsFactory::sharedInstance());
    manager->setUp(ZubInstallIdentifier::current());
    return manager;
  }();
  return shared;
}

void ZubMetricsManager::setInUnitTest(bool value) { inUnitTest.store(value); }

bool ZubMetricsManager::isInUnitTest() { return inUnitTest.load(); }

std::string ZubMetricsManager::deviceType() {
  const char* setting = std::getenv("ZUB_DEVICE_TYPE");
  return setting ? std::string(setting) : std::string(kZubDeviceType);
}

std::string ZubMetricsManager::bundleVersion() {
#ifdef ZUB_BUILD_VERSION
  return ZUB_BUILD_VERSION;
#else
  return "Unknown";
#endif
}

ZubMetricsManager::ZubMetricsManager(std::shared_ptr<ZORDefaultMetricsFactory> factory)
    : factory_(std::move(factory)) {}

std::shared_ptr<const ZORMetricsConfiguration> ZubMetricsManager::applicationConfiguration() {
  auto [primary, secondary] = ZORMetricsConfiguration::defaultUrlEndpoints();
  auto network = std::make_shared<const ZORNetworkConfiguration>(
      std::make_shared<const std::vector<int>>(std::vector<int>{0, 2}), primary, secondary);
  auto normal = std::make_shared<const ZORPipelineConfiguration>(
      1, "METRICS_NORMAL", 1, 300000, 180000, 65536, 65536, 5242880, 10000, 604800000, 86400000,
      600000);
  auto high = std::make_shared<const ZORPipelineConfiguration>(
      1, "METRICS_HIGH", 0, 1000, 500, 65536, 65536, 1048576, 10000, 604800000, 86400000, 300000);
  return std::make_shared<const ZORMetricsConfiguration>(
      network, ZORMetricsConfiguration::PipelineConfigurationMap{{0, normal}, {1, high}});
}

void ZubMetricsManager::setUp(const std::string& installIdentifier) {
  factory_->setMetricsConfiguration(applicationConfiguration());
  factory_->setDeviceSerialNumber(installIdentifier);
  std::string type = deviceType();
  // An empty type is passed on as no value, so the factory sees "not set" and not an empty string.
  factory_->setDeviceType(type.empty() ? std::nullopt : std::optional<std::string>(type));
  fullModel_ = platform::DeviceInfo::machineName();
  if (fullModel_.empty()) fullModel_ = "Unknown Model";
}

std::shared_ptr<ZORMetricEvent> ZubMetricsManager::metricEventWithSource(std::string source) {
  std::string version = bundleVersion();
  auto event = factory_->createMetricEventWithProgram(kMetricsDomain, std::move(source));
  std::string osVersion = platform::DeviceInfo::systemVersion();
  event->addStringWithName("appVersion", version);
  event->addStringWithName("locale", platform::Locale::current().identifier());
  event->addStringWithName("osVersion", osVersion);
  event->addStringWithName("osUserVersion", osVersion);
  event->addStringWithName("hardware", fullModel_);
  return event;
}

std::shared_ptr<ZORMetricEvent> ZubMetricsManager::metricEventForClass(std::string_view className) {
  return metricEventWithSource(std::string(className));
}

void ZubMetricsManager::recordMetricEvent(ZORMetricEvent& event) {
  if (event.program().empty())
    platform::Log::write(platform::LogLevel::Info, "Invalid Metric event");
  factory_->recordMetricEvent(event);
}

void ZubMetricsManager::startSessionTimer() {
  std::lock_guard lock(mutex_);
  // A second start keeps the running event, so the session's timer is not restarted.
  if (sessionMetricEvent_) return;
  // This virtual call runs with mutex_ held: an override that used the session or screen methods
  // would lock the mutex again on the same thread.
  sessionMetricEvent_ = metricEventWithSource(kZubMetricSourceApplication);
  sessionMetricEvent_->startTimerWithName("SessionTimer");
}

void ZubMetricsManager::stopSessionTimer() {
  std::shared_ptr<ZORMetricEvent> session;
  {
    std::lock_guard lock(mutex_);
    // The exchange leaves null behind, so a second stop records no event and a later start makes a
    // fresh one.
    session = std::exchange(sessionMetricEvent_, nullptr);
  }
  if (session) {
    session->stopTimerWithName("SessionTimer");
    recordMetricEvent(*session);
  }
  // The upload is requested even when no session was running.
  uploadMetrics();
}

void ZubMetricsManager::uploadMetrics() {
  if (factory_) factory_->uploadMetrics();
}

std::shared_ptr<ZORMetricEvent> ZubMetricsManager::sessionMetricEvent() {
  std::lock_guard lock(mutex_);
  return sessionMetricEvent_;
}

void ZubMetricsManager::startTimingViewController(const void* controller,
                                                  std::string_view className) {
  std::lock_guard lock(mutex_);
  auto key = reinterpret_cast<uintptr_t>(controller);
  // operator[] inserts a null pointer for an address not seen before, which tells a first
  // appearance from a return. The calls start, pause, start on one screen leave a single event
  // with "pause" and "resume" each added once and "Active" started twice.
  auto& event = viewControllerEvents_[key];
  if (event) {
    event->addCounterWithName("resume", 1);
  } else {
    event = metricEventForClass(className);
  }
  event->startTimerWithName("Active");
}

void ZubMetricsManager::pauseTimingViewController(const void* controller) {
  std::lock_guard lock(mutex_);
  auto found = viewControllerEvents_.find(reinterpret_cast<uintptr_t>(controller));
  // A screen that was never started, or has already been stopped, is ignored.
  if (found == viewControllerEvents_.end()) return;
  found->second->addCounterWithName("pause", 1);
  found->second->stopTimerWithName("Active");
}

void ZubMetricsManager::stopTimingViewController(const void* controller) {
  std::shared_ptr<ZORMetricEvent> event;
  {
    std::lock_guard lock(mutex_);
    auto found = viewControllerEvents_.find(reinterpret_cast<uintptr_t>(controller));
    if (found == viewControllerEvents_.end()) return;
    // Copied before the erase, which invalidates the iterator and drops the map's own reference.
    // Erasing also matters for the key: a later screen at the same address must start with a new
    // event.
    event = found->second;
    viewControllerEvents_.erase(found);
  }
  event->stopTimerWithName("Active");
  recordMetricEvent(*event);
}

size_t ZubMetricsManager::viewControllerEventCount() {
  std::lock_guard lock(mutex_);
  return viewControllerEvents_.size();
}
