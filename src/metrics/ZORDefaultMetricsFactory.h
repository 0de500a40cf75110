#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "metrics/CMIOAuthHelper.h"
#include "metrics/ZORMetricEventRecorder.h"
#include "metrics/ZORMetricsConfiguration.h"
#include "metrics/ZORMetricsEngine.h"
#include "metrics/ZORMetricsFactory.h"
#include "metrics/ZORRequestSigner.h"

// The metrics library's entry point. Events are made here and recorded with a priority: the
// data points are taken from the event on the caller's thread (the event is cleared) and handed
// to the engine as one entry. The engine is built on first need (a recording with data points,
// an upload or a device setting) from the configuration set before that moment, or the library
// defaults; a configuration set later is kept but never used.
//
//   auto factory = ZORDefaultMetricsFactory::sharedInstance();
//   factory->setMetricsConfiguration(configuration);   // before anything else
//   factory->setDeviceType("QX7TRM2PLW8NVB");
//   auto event = factory->createMetricEventWithProgram("Program", "Source");
//   event->addCounterWithName("Opened", 1);
//   factory->recordMetricEvent(*event, ZORMetricPriorityHigh);
//
// Any thread: the lazy configuration and engine are made once under the factory's lock.
class ZORDefaultMetricsFactory : public ZORMetricsFactory,
                                 public ZORMetricEventRecorder,
                                 public std::enable_shared_from_this<ZORDefaultMetricsFactory> {
 public:
  // The process's factory, made on first call with nothing set; the library's self-metrics are
  // recorded through it.
  static std::shared_ptr<ZORDefaultMetricsFactory> sharedInstance();

  // A fresh factory (tests); `engineOptions` go to the engine it builds.
  explicit ZORDefaultMetricsFactory(ZORMetricsEngine::Options engineOptions = {});

  // The configuration set, else the library defaults (made and kept on first read).
  std::shared_ptr<const ZORMetricsConfiguration> metricsConfiguration();
  void setMetricsConfiguration(std::shared_ptr<const ZORMetricsConfiguration> configuration);
  // The engine, built on first read; null only when the configuration is out of bounds (the
  // error is logged and the next read tries again).
  std::shared_ptr<ZORMetricsEngine> metricsEngine();
  void setMetricsEngine(std::shared_ptr<ZORMetricsEngine> engine);
  // True once the engine exists (never builds it).
  bool hasMetricsEngine();

  // Each builds the engine if need be and passes the value to its device utility.
  void setDeviceSerialNumber(std::optional<std::string> value);
  void setDeviceType(std::optional<std::string> value);
  void setCountryOfResidence(std::optional<std::string> value);
  void setPreferredMarketplace(std::optional<std::string> value);
  void setOAuthHelper(std::weak_ptr<CMIOAuthHelper> helper);
  void setRequestSigner(std::weak_ptr<ZORRequestSigner> signer);

  std::shared_ptr<ZORMetricEvent> createMetricEventWithProgram(std::string program,
                                                               std::string source) override;
  std::shared_ptr<ZORMetricEvent> createMetricEventWithProgram(std::string program,
                                                               std::string source,
                                                               int metricEventType) override;
  std::shared_ptr<ZORMetricEvent> createConcurrentMetricEventWithProgram(
      std::string program, std::string source, int metricEventType) override;
  std::shared_ptr<ZORClickStreamMetricEvent> createClickStreamMetricEventWithProgram(
      std::string program, std::string source) override;
  std::shared_ptr<ZORClickStreamMetricEvent> createClickStreamMetricEventWithProgram(
      std::string program, std::string source, int metricEventType) override;

  // Priority 0, current time.
  void recordMetricEvent(ZORMetricEvent& event) override;
  void recordMetricEvent(ZORMetricEvent& event, int priority) override;
  void recordMetricEvent(ZORMetricEvent& event, int priority, int64_t timestampMillis) override;
  void uploadMetrics() override;

 private:
  const ZORMetricsEngine::Options engineOptions_;
  std::mutex mutex_;
  std::shared_ptr<const ZORMetricsConfiguration> metricsConfiguration_;
  std::shared_ptr<ZORMetricsEngine> metricsEngine_;
  // metricsEngine_, read without mutex_ by every record. Every engine it has pointed to stays in
  // heldEngines_ until the factory goes, so a record racing setMetricsEngine() never meets a
  // destroyed one.
  std::atomic<ZORMetricsEngine*> currentEngine_{nullptr};
  std::vector<std::shared_ptr<ZORMetricsEngine>> heldEngines_;
  // The configuration the engine could not be made with (its error is logged once), until another
  // configuration is set.
  std::shared_ptr<const ZORMetricsConfiguration> refusedConfiguration_;
};
