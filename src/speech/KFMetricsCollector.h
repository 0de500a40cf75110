#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "metrics/ZORMetricEvent.h"
#include "speech/KFMetricsFactory.h"

// Records the metrics of one speech request: strings that describe it, timers for its phases
// and five outcome counters, published once at the end as two high-priority events (the request
// event and a copy of its counters and timers under the versioned source "KFSpeechClient_1.3").
// After publish() every other call does nothing.
//
// A process-wide metrics mode decides what happens: 0 no collector can be made; 1 (the start)
// records into the metrics library as the application configured it; 2 also makes the speech
// library configure the metrics library (default configuration, its own device type and the
// request's device id as serial number).
// Main loop only (the request event itself is thread-safe).
class KFMetricsCollector {
 public:
  static constexpr const char* kProgram = "KelpfieldiOS";
  static constexpr const char* kSource = "KFSpeechClient";
  // The device type given to the metrics library in mode 2 unless the setting
  // ZUB_SPEECH_DEVICE_TYPE says otherwise (an empty setting gives none). It is also an upload
  // credential: never log it.
  static constexpr const char* kDefaultDeviceType = "ZD4KMW7QRT3VXN";

  // Sets the mode and marks the metrics library configured; mode 2 configures it.
  static void configure(int64_t mode);
  static int64_t metricsMode();
  static std::string getLibraryVersion() { return "1.3"; }
  // The device type of mode 2, from the setting or the default.
  static std::string speechDeviceType();

  // A collector for the device `deviceId` ("Anonymous" when not given); nullptr in mode 0 or
  // without an identifier. The first collector made configures the library with the current mode
  // when configure() was never called.
  static std::shared_ptr<KFMetricsCollector> create(
      const std::optional<std::string>& deviceId = std::string("Anonymous"));

  const std::string& deviceId() const { return deviceId_; }
  // Ignores an absent id; in mode 2 also hands the id to the metrics library as serial number.
  void setDeviceId(const std::optional<std::string>& deviceId);

  void requestAutomaticallyEndpointed();
  void requestCancelled();
  void requestConnectionFailed();
  void requestReturnedError();

  void startTimerWithName(const std::string& name);
  void stopTimerWithName(const std::string& name);
  // Drops the timer with its time.
  void cancelTimerWithName(const std::string& name);
  // Adds a string to the request event; an absent value is recorded as "Unknown".
  void addMetadataWithKey(const std::string& key, const std::optional<std::string>& value);

  // A plain event of source "KFSpeechClient_1.3" holding the request event's counters and timers
  // (each timer with its value and one sample), but none of its strings.
  std::shared_ptr<ZORMetricEvent> createClientSpecificEvent() const;
  // Adds the counters, then records the request event and the client-specific event at the high
  // priority. Only once.
  void publish();

  bool isPublished() const { return mPublished; }

  // Tests: back to mode 1, not configured.
  static void resetForTesting();

 private:
  explicit KFMetricsCollector(std::shared_ptr<KFMetricsFactory> factory);

  std::shared_ptr<KFMetricsFactory> factory_;
  std::shared_ptr<ZORMetricEvent> mEvent;
  std::string mLibraryVersion = "1.3";
  bool mPublished = false;
  int32_t mRequestCancelled = 0;
  int32_t mClientConnectionFailed = 0;
  int32_t mRequestError = 0;
  int32_t mAutomaticEndpointingUsed = 0;
  int32_t mFailedRequest = 0;
  std::string deviceId_;
};
