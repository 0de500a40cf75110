#pragma once

#include <memory>
#include <optional>
#include <string>

// What the platform tells the speech library about the network and the device, read afresh for
// every question. One instance is current for the process: the system's by default, a fake in
// tests. Any thread.
//
//   auto facts = std::make_shared<FakePlatformFacts>();
//   KFPlatformFacts::setCurrent(facts);   // nullptr restores the system's facts
class KFPlatformFacts {
 public:
  // Radio access technologies as the speech library names them.
  static constexpr const char* kRadioEdge = "Edge";
  static constexpr const char* kRadioGPRS = "GPRS";
  static constexpr const char* kRadioWCDMA = "WCDMA";
  static constexpr const char* kRadioHSDPA = "HSDPA";
  static constexpr const char* kRadioHSUPA = "HSUPA";
  static constexpr const char* kRadioCDMA1x = "CDMA1x";
  static constexpr const char* kRadioCDMAEVDORev0 = "CDMAEVDORev0";
  static constexpr const char* kRadioCDMAEVDORevA = "CDMAEVDORevA";
  static constexpr const char* kRadioCDMAEVDORevB = "CDMAEVDORevB";
  static constexpr const char* kRadioEHRPD = "eHRPD";
  static constexpr const char* kRadioLTE = "LTE";

  // The platform's description of the device.
  struct Device {
    std::string systemName;
    std::string systemVersion;
    std::string model;  // the generic kind of device
  };

  // How the internet is reached.
  enum class Internet { NotReachable = 0, WiFi = 1, WAN = 2 };

  virtual ~KFPlatformFacts() = default;

  virtual Internet internetReachability() const = 0;
  // The cellular radio's current access technology; none without a radio.
  virtual std::optional<std::string> radioAccessTechnology() const = 0;
  // The cellular provider's name; none without a provider.
  virtual std::optional<std::string> carrierName() const = 0;
  // The current device; none when the platform gives no device object.
  virtual std::optional<Device> currentDevice() const = 0;
  // The operating system's machine name (uname's machine field).
  virtual std::string machineName() const = 0;

  static std::shared_ptr<KFPlatformFacts> current();
  static void setCurrent(std::shared_ptr<KFPlatformFacts> facts);
};
