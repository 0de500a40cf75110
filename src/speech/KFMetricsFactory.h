#pragma once

#include <memory>
#include <string>

#include "metrics/ZORMetricEvent.h"
#include "metrics/ZORMetricsConfiguration.h"

// The metrics library as the speech library uses it: making events, recording them with a
// priority, and the library-wide settings that the speech library's own metrics mode hands it.
// One factory is shared by the process; tests replace it. Any thread.
class KFMetricsFactory {
 public:
  virtual ~KFMetricsFactory() = default;

  virtual std::shared_ptr<ZORMetricEvent> createMetricEvent(const std::string& program,
                                                            const std::string& source,
                                                            int metricEventType) = 0;
  // An event that may be shared between threads.
  virtual std::shared_ptr<ZORMetricEvent> createConcurrentMetricEvent(const std::string& program,
                                                                      const std::string& source,
                                                                      int metricEventType) = 0;
  // Takes the event's data points (clearing it) and records them at `priority`.
  virtual void recordMetricEvent(const std::shared_ptr<ZORMetricEvent>& event, int priority) = 0;

  virtual void setMetricsConfiguration(
      std::shared_ptr<const ZORMetricsConfiguration> configuration) = 0;
  // The device type, which is also the static upload credential: never log it.
  virtual void setDeviceType(const std::string& deviceType) = 0;
  virtual void setDeviceSerialNumber(const std::string& serialNumber) = 0;

  // The shared factory: by default the metrics library's shared factory.
  static std::shared_ptr<KFMetricsFactory> shared();
  // Replaces the shared factory; nullptr restores the default.
  static void setShared(std::shared_ptr<KFMetricsFactory> factory);
};
