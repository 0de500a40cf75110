/*
 * Takes a snapshot of the network, carrier, system and hardware facts when a device is created,
 * and later writes it out as JSON for the request. metadata() reads only the stored fields, so its
 * result does not follow later network changes.
 */
#include "speech/KFDevice.h"

#include <charconv>

#include "speech/KFDeviceUtils.h"
#include "speech/KFNetworkAnalyzer.h"
#include "speech/KFPlatformFacts.h"
#include "speech/KFStringUtils.h"

namespace {

// "%f" (six decimals) with a full stop whatever the process locale.
std::string sixDecimals(double value) {
  // Large enough for any finite double: the longest has a sign, 309 digits, a point and six
  // decimals, 317 characters in all.
  char buffer[400];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (error != std::errc()) return "0.000000";
  return std::string(buffer, end);
}

}  // namespace

std::shared_ptr<const KFDevice> KFDevice::create(const std::optional<std::string>& deviceId,
                                                 std::optional<Location> currentLocation) {
  if (KFStringUtils::isNullOrEmpty(deviceId)) return nullptr;
  std::shared_ptr<KFDevice> device(new KFDevice());
  device->deviceId_ = *deviceId;
  device->location_ = currentLocation;
  device->networkType_ =
      KFNetworkAnalyzer::stringFromNetworkType(KFNetworkAnalyzer::getNetworkType());
  device->carrier_ = KFNetworkAnalyzer::getCarrier();
  // The five fields below are filled together or all stay absent, which is how metadata() knows to
  // omit them.
  if (std::optional<KFPlatformFacts::Device> platform =
          KFPlatformFacts::current()->currentDevice()) {
    device->os_ = platform->systemName;
    device->osVersion_ = platform->systemVersion;
    device->deviceBrand_ = "Apple";
    device->deviceType_ = platform->model;
    device->deviceModel_ = KFDeviceUtils::modelId();
  }
  return device;
}

nlohmann::json KFDevice::metadata() const {
  nlohmann::json result = nlohmann::json::object();
  result["carrier"] = carrier_;
  result["networkType"] = networkType_;
  if (location_) {
    // Coordinates are sent as text, not JSON numbers: 2.5 becomes "2.500000".
    result["longitude"] = sixDecimals(location_->longitude);
    result["latitude"] = sixDecimals(location_->latitude);
  }
  // Holds pointers to the members, so the table must not outlive this call.
  const std::pair<const char*, const std::optional<std::string>*> optional[] = {
      {"os", &os_},
      {"osVersion", &osVersion_},
      {"deviceBrand", &deviceBrand_},
      {"deviceType", &deviceType_},
      {"deviceModel", &deviceModel_}};
  for (const auto& [key, value] : optional) {
    if (value->has_value()) result[key] = **value;
  }
  return result;
}
