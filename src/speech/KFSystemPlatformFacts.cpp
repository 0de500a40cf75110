/*
 * Answers questions about the machine by asking the platform layer on each call, and keeps the one
 * shared KFPlatformFacts object that callers get from current(). That object is created on first
 * use unless setCurrent has installed another; both functions take the same mutex.
 */
#include "speech/KFSystemPlatformFacts.h"

#include <mutex>

#include "platform/DeviceInfo.h"
#include "platform/Reachability.h"

KFPlatformFacts::Internet KFSystemPlatformFacts::internetReachability() const {
  // A fresh reachability for every question; nothing is kept.
  switch (platform::Reachability::forInternetConnection()->currentStatus()) {
    case platform::NetworkStatus::ReachableViaWiFi:
      return Internet::WiFi;
    case platform::NetworkStatus::ReachableViaWWAN:
      return Internet::WAN;
    case platform::NetworkStatus::NotReachable:
      break;
  }
  // Both an explicit NotReachable and a status outside the listed cases end here.
  return Internet::NotReachable;
}

std::optional<std::string> KFSystemPlatformFacts::radioAccessTechnology() const {
  return platform::DeviceInfo::radioAccessTechnology();
}

std::optional<std::string> KFSystemPlatformFacts::carrierName() const {
  return platform::DeviceInfo::carrierName();
}

std::optional<KFPlatformFacts::Device> KFSystemPlatformFacts::currentDevice() const {
  return Device{platform::DeviceInfo::systemName(), platform::DeviceInfo::systemVersion(),
                platform::DeviceInfo::model()};
}

std::string KFSystemPlatformFacts::machineName() const {
  return platform::DeviceInfo::machineName();
}

namespace {
std::mutex gFactsMutex;
std::shared_ptr<KFPlatformFacts> gFacts;
}  // namespace

std::shared_ptr<KFPlatformFacts> KFPlatformFacts::current() {
  // The lock covers the test and the creation, so two first callers cannot create two objects.
  std::lock_guard lock(gFactsMutex);
  if (!gFacts) gFacts = std::make_shared<KFSystemPlatformFacts>();
  return gFacts;
}

void KFPlatformFacts::setCurrent(std::shared_ptr<KFPlatformFacts> facts) {
  std::lock_guard lock(gFactsMutex);
  // Passing null makes the next current() create a new system object; earlier callers keep theirs
  // through their own shared_ptr.
  gFacts = std::move(facts);
}
