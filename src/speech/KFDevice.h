#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The device that asks: its identifier, its location and what the platform says about the
// network, the carrier, the operating system and the hardware, all read once when it is made.
// Immutable; made on the main loop, read on any thread.
class KFDevice {
 public:
  struct Location {
    double latitude = 0;
    double longitude = 0;
  };

  // nullptr when the identifier is absent or empty.
  static std::shared_ptr<const KFDevice> create(const std::optional<std::string>& deviceId,
                                                std::optional<Location> currentLocation);

  const std::string& deviceId() const { return deviceId_; }
  const std::optional<Location>& location() const { return location_; }
  const std::string& networkType() const { return networkType_; }
  const std::string& carrier() const { return carrier_; }
  // The next five are absent when the platform gave no device description.
  const std::optional<std::string>& os() const { return os_; }
  const std::optional<std::string>& osVersion() const { return osVersion_; }
  const std::optional<std::string>& deviceBrand() const { return deviceBrand_; }
  const std::optional<std::string>& deviceType() const { return deviceType_; }
  const std::optional<std::string>& deviceModel() const { return deviceModel_; }

  // The device part of the request parameters: "carrier", "networkType", with a location
  // "longitude" and "latitude" as text with six decimals (whatever the process locale), then
  // "os", "osVersion", "deviceBrand", "deviceType", "deviceModel" where present.
  nlohmann::json metadata() const;

 private:
  KFDevice() = default;

  std::string deviceId_;
  std::optional<Location> location_;
  std::string networkType_;
  std::string carrier_;
  std::optional<std::string> os_;
  std::optional<std::string> osVersion_;
  std::optional<std::string> deviceBrand_;
  std::optional<std::string> deviceType_;
  std::optional<std::string> deviceModel_;
};
