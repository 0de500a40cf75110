#pragma once

#include <memory>
#include <string>

namespace platform {

// How a target can be reached now.
enum class NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

// Whether the network can reach a host, the internet, or the local Wi-Fi link, read on demand
// from NetworkEnvironment::current() (interfaces and name resolution). Any thread; a host's
// status resolves its name and may block, so poll it from a background queue.
//
//   auto host = Reachability::forHostName("service.example");
//   NetworkStatus status = host->currentStatus();   // 0 none, 1 Wi-Fi, 2 WWAN
//
// Interfaces that are up and hold an address count: wwan* as WWAN, loopback as nothing, every
// other one as Wi-Fi. The internet is reached through the interface holding the default route
// (Wi-Fi preferred when several do). A host is not reachable when its name does not resolve; a
// host that resolves to a loopback address counts as Wi-Fi; any other host is reached like the
// internet, or, without a default route, through any usable interface.
class Reachability {
 public:
  static std::shared_ptr<Reachability> forHostName(std::string host);
  static std::shared_ptr<Reachability> forInternetConnection();
  // Its status is ReachableViaWiFi while a Wi-Fi interface is usable, else NotReachable.
  static std::shared_ptr<Reachability> forLocalWiFi();

  NetworkStatus currentStatus() const;

 private:
  enum class Target { Host, Internet, LocalWiFi };
  Reachability(Target target, std::string host) : target_(target), host_(std::move(host)) {}

  Target target_;
  std::string host_;
};

}  // namespace platform
