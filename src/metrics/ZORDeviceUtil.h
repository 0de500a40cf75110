#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "metrics/CMIOAuthHelper.h"
#include "metrics/ZORRequestSigner.h"

namespace platform {
class Preferences;
}

// What the metrics library knows about the device: the serial number and device type heading
// every batch, the ten device-information pairs sent with it, and the credential holders the
// upload consults. The customer id ("ZORCustomerID", 9 digits) and session id ("ZORSessionID",
// ddd-ddddddd-ddddddd) are made once per installation and kept in the preferences; two threads
// asking first at the same moment get the same value, stored once.
//
//   auto device = std::make_shared<ZORDeviceUtil>();
//   device->setDeviceType("QX7TRM2PLW8NVB");
//   ZORMetricBatch::DeviceInfoMap info = device->deviceInfoMap();
//
// Any thread: every property is guarded by the object's lock.
class ZORDeviceUtil {
 public:
  static constexpr const char* kCustomerIdKey = "ZORCustomerID";
  static constexpr const char* kSessionIdKey = "ZORSessionID";
  static constexpr const char* kUnknown = "UNKNOWN";
  static constexpr const char* kRemoteIp = "10.0.0.1";

  // Facts of the machine; an absent one reads as "UNKNOWN".
  struct SystemFacts {
    std::optional<std::string> model;
    std::optional<std::string> platform;
    std::optional<std::string> softwareVersion;
  };

  // Over the shared preferences and this machine's facts.
  ZORDeviceUtil();
  // Over `preferences` (tests) and given facts.
  ZORDeviceUtil(std::shared_ptr<platform::Preferences> preferences, SystemFacts facts);

  // This machine's facts (platform::DeviceInfo): model, system name and system version.
  static SystemFacts currentSystemFacts();

  std::optional<std::string> deviceType() const;
  void setDeviceType(std::optional<std::string> value);
  std::optional<std::string> deviceSerialNumber() const;
  void setDeviceSerialNumber(std::optional<std::string> value);
  // The value set, else the current locale's country code, else "UNKNOWN".
  std::string countryOfResidence() const;
  void setCountryOfResidence(std::optional<std::string> value);
  // The value set, else "UNKNOWN".
  std::string preferredMarketplace() const;
  void setPreferredMarketplace(std::optional<std::string> value);
  // Held weakly: a helper or signer the host lets go reads as null.
  std::shared_ptr<CMIOAuthHelper> oAuthHelper() const;
  void setOAuthHelper(std::weak_ptr<CMIOAuthHelper> helper);
  std::shared_ptr<ZORRequestSigner> requestSigner() const;
  void setRequestSigner(std::weak_ptr<ZORRequestSigner> signer);

  // Loaded or created on first read, then held.
  std::string customerID();
  std::string sessionID();

  std::string model() const;
  std::string platform() const;
  std::string softwareVersion() const;
  // The current locale's language code, or "UNKNOWN".
  std::string deviceLanguage() const;
  // "::::::<deviceType>:::<softwareVersion>" (the device type empty when unset).
  std::string userAgent() const;
  std::string remoteIP() const { return kRemoteIp; }
  // The device type: the credential of uploads without a token or signer.
  std::optional<std::string> staticCredential() const { return deviceType(); }

  // A new map of the ten pairs "model", "platform", "softwareVersion", "countryOfResidence",
  // "MarketplaceID", "deviceLanguage", "REMOTE_ADDR", "HTTP_USER_AGENT", "CustomerId", "Session".
  std::map<std::string, std::string> deviceInfoMap();

  static std::string valueOrUnknown(const std::optional<std::string>& value);

 private:
  // The preference under `key`, or a new value from `make` stored and flushed; one process-wide
  // lock makes the first creation happen once.
  std::string loadOrCreate(const char* key, std::string (*make)());

  const std::shared_ptr<platform::Preferences> preferences_;
  const SystemFacts facts_;
  mutable std::mutex mutex_;
  std::optional<std::string> deviceType_;
  std::optional<std::string> deviceSerialNumber_;
  std::optional<std::string> countryOfResidence_;
  std::optional<std::string> preferredMarketplace_;
  std::weak_ptr<CMIOAuthHelper> oAuthHelper_;
  std::weak_ptr<ZORRequestSigner> requestSigner_;
  std::optional<std::string> customerID_;
  std::optional<std::string> sessionID_;
};
