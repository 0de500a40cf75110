/*
 * Describes the machine's network interfaces by joining two sources: the system's address list,
 * and the kernel's routing tables for which interfaces carry a default route. Callers reach this
 * through one process-wide slot, guarded by a mutex, which is filled with the system
 * implementation on first use and can be replaced.
 */
#include "platform/NetworkEnvironment.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/HostAddresses.h"

namespace platform {
namespace {

// Interfaces that carry a default route, from the kernel's IPv4 and IPv6 routing tables.
std::set<std::string> defaultRouteInterfaces() {
  std::set<std::string> names;
  std::ifstream v4("/proc/net/route");
  std::string line;
  std::getline(v4, line);  // header
  while (std::getline(v4, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refs, use, metric, mask;
    fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask;
    // The mask must be zero too: a zero destination with a longer mask covers just part of the
    // address space.
    if (destination == "00000000" && mask == "00000000") names.insert(name);
  }
  // If a table cannot be opened, its loop ends at once and it adds no names.
  std::ifstream v6("/proc/net/ipv6_route");
  while (std::getline(v6, line)) {
    std::istringstream fields(line);
    std::string destination, prefix, source, sourcePrefix, nextHop, metric, refs, use, flags, name;
    fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refs >> use >>
        flags >> name;
    // 32 zero hex digits with prefix length 00 are ::/0. The loopback interface is left out
    // because a default entry on it leads nowhere outside the machine.
    if (destination == std::string(32, '0') && prefix == "00" && name != "lo") names.insert(name);
  }
  return names;
}

class SystemNetworkEnvironment : public NetworkEnvironment {
 public:
  std::vector<Interface> interfaces() const override {
    std::map<std::string, Interface> byName;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::set<std::string> routed = defaultRouteInterfaces();
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      if (entry->ifa_name == nullptr) continue;
      // getifaddrs gives an entry per address, so one interface can appear several times, and the
      // map merges them by name. hasAddress is only ever set to true here, so a later entry of
      // another family does not clear it.
      Interface& item = byName[entry->ifa_name];
      item.name = entry->ifa_name;
      bool loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
      item.kind = kindOfInterface(item.name, loopback);
      // IFF_UP says the interface is enabled, IFF_RUNNING that it is operational; both are
      // required.
      item.up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
      // ifa_addr may be null for an interface without an address.
      int family = entry->ifa_addr != nullptr ? entry->ifa_addr->sa_family : AF_UNSPEC;
      if (family == AF_INET || family == AF_INET6) item.hasAddress = true;
      item.defaultRoute = routed.count(item.name) != 0;
    }
    freeifaddrs(list);
    std::vector<Interface> result;
    for (auto& [name, item] : byName) result.push_back(item);
    return result;
  }

  std::optional<std::vector<std::string>> resolve(const std::string& host) const override {
    std::vector<std::string> addresses = HostAddresses::resolve(host);
    if (addresses.empty()) return std::nullopt;
    return addresses;
  }
};

std::mutex environmentMutex;
std::shared_ptr<NetworkEnvironment>& installed() {
  // Allocated and never freed, so the slot stays usable while static objects are destroyed at
  // exit. Callers hold environmentMutex, as the returned reference is to shared state.
  static auto* environment = new std::shared_ptr<NetworkEnvironment>();
  return *environment;
}

}  // namespace

std::shared_ptr<NetworkEnvironment> NetworkEnvironment::current() {
  std::lock_guard lock(environmentMutex);
  // An empty slot is refilled here, which is how setCurrent(nullptr) leads back to the system's
  // environment. Callers that still hold a replaced environment keep it alive through their own
  // pointer.
  if (!installed()) installed() = std::make_shared<SystemNetworkEnvironment>();
  return installed();
}

void NetworkEnvironment::setCurrent(std::shared_ptr<NetworkEnvironment> environment) {
  std::lock_guard lock(environmentMutex);
  installed() = std::move(environment);
}

NetworkEnvironment::Kind NetworkEnvironment::kindOfInterface(const std::string& name,
                                                             bool loopback) {
  if (loopback) return Kind::Loopback;
  // rfind from position 0 can match only at the start, so "wwan0" matches and "xwwan0" does not.
  if (name.rfind("wwan", 0) == 0) return Kind::WWAN;
  return Kind::WiFi;  // wireless interfaces, and every other kind of link, count as Wi-Fi
}

}  // namespace platform
