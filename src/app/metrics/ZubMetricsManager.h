#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "metrics/ZORDefaultMetricsFactory.h"
#include "metrics/ZORMetricEvent.h"

// The source of application-level events.
inline constexpr const char* kZubMetricSourceApplication = "ZubApplication";
// The default of the device-type setting ZUB_DEVICE_TYPE.
inline constexpr const char* kZubDeviceType = "QX7TRM2PLW8NVB";

// The application's door to the metrics library: configures it once (two persistent pipelines,
// the install identifier as serial number, the device type as the upload credential), makes
// every application event (program "DedeZIDaz", five standard strings) and records them at the
// normal priority; times the session and each visible screen.
//
//   if (auto metrics = ZubMetricsManager::sharedInstance()) {
//     auto event = metrics->metricEventWithSource("ZubQuery");
//     event->addCounterWithName("Sent", 1);
//     metrics->recordMetricEvent(*event);
//   }
//
// metricEventWithSource, metricEventForClass and recordMetricEvent: any thread. Session and
// screen timing: main loop only (a lock guards them all the same).
class ZubMetricsManager {
 public:
  static constexpr const char* kMetricsDomain = "DedeZIDaz";

  // The one manager, made and set up on first call; null while setInUnitTest(true) holds.
  static std::shared_ptr<ZubMetricsManager> sharedInstance();
  // Installs `manager` as the shared one in place of the built-in manager (tests; nullptr goes
  // back to the built-in one).
  static void setSharedInstance(std::shared_ptr<ZubMetricsManager> manager);
  // Tests switch the shared manager off so that components under test record nothing.
  static void setInUnitTest(bool inUnitTest);
  static bool isInUnitTest();

  // The device-type code: the setting ZUB_DEVICE_TYPE, else kZubDeviceType; empty when the
  // setting is empty (no credential then).
  static std::string deviceType();
  // The application's build version, or "Unknown".
  static std::string bundleVersion();

  // A manager over `factory` that has not configured it yet (tests; see setUp).
  explicit ZubMetricsManager(std::shared_ptr<ZORDefaultMetricsFactory> factory);
  virtual ~ZubMetricsManager() = default;

  // Configures the factory: network and pipeline configurations first, then the serial number
  // `installIdentifier` (which builds the engine) and the device type; reads the model name.
  void setUp(const std::string& installIdentifier);
  // The two pipelines the application uses, by priority.
  static std::shared_ptr<const ZORMetricsConfiguration> applicationConfiguration();

  std::string metricsDomain() const { return kMetricsDomain; }
  const std::string& fullModel() const { return fullModel_; }

  virtual std::shared_ptr<ZORMetricEvent> metricEventWithSource(std::string source);
  std::shared_ptr<ZORMetricEvent> metricEventForClass(std::string_view className);
  // Records at priority 0; the event is cleared (its five strings too).
  virtual void recordMetricEvent(ZORMetricEvent& event);

  void startSessionTimer();
  void stopSessionTimer();
  // Closes the running batches and starts their transmission (any thread).
  virtual void uploadMetrics();
  std::shared_ptr<ZORMetricEvent> sessionMetricEvent();

  // A screen is known by its identity (its address) and its class name.
  void startTimingViewController(const void* controller, std::string_view className);
  void pauseTimingViewController(const void* controller);
  void stopTimingViewController(const void* controller);
  size_t viewControllerEventCount();

 private:
  const std::shared_ptr<ZORDefaultMetricsFactory> factory_;
  std::string fullModel_;
  std::mutex mutex_;  // guards the session and the screens' events
  std::shared_ptr<ZORMetricEvent> sessionMetricEvent_;
  std::map<uintptr_t, std::shared_ptr<ZORMetricEvent>> viewControllerEvents_;
};
