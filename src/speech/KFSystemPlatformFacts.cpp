#include "speech/KFSystemPlatformFacts.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/utsname.h>

#include <cstring>
#include <mutex>

KFPlatformFacts::Internet KFSystemPlatformFacts::internetReachability() const {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return Internet::NotReachable;
  Internet result = Internet::NotReachable;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 ||
        (entry->ifa_flags & IFF_LOOPBACK) != 0) {
      continue;
    }
    if (std::strncmp(entry->ifa_name, "wwan", 4) == 0) {
      if (result == Internet::NotReachable) result = Internet::WAN;
    } else {
      result = Internet::WiFi;
      break;
    }
  }
  freeifaddrs(list);
  return result;
}

std::optional<KFPlatformFacts::Device> KFSystemPlatformFacts::currentDevice() const {
  utsname name{};
  if (uname(&name) != 0) return std::nullopt;
  return Device{name.sysname, name.release, "computer"};
}

std::string KFSystemPlatformFacts::machineName() const {
  utsname name{};
  if (uname(&name) != 0) return std::string();
  return name.machine;
}

namespace {
std::mutex gFactsMutex;
std::shared_ptr<KFPlatformFacts> gFacts;
}  // namespace

std::shared_ptr<KFPlatformFacts> KFPlatformFacts::current() {
  std::lock_guard lock(gFactsMutex);
  if (!gFacts) gFacts = std::make_shared<KFSystemPlatformFacts>();
  return gFacts;
}

void KFPlatformFacts::setCurrent(std::shared_ptr<KFPlatformFacts> facts) {
  std::lock_guard lock(gFactsMutex);
  gFacts = std::move(facts);
}
