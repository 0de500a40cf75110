/*
 * Works out a NetworkStatus from the interfaces that NetworkEnvironment reports at each call. The
 * factories just record a target; currentStatus then gives bestOf a filter that suits it, and
 * bestOf passes over unusable interfaces. A host target resolves its name first. No result is kept
 * between calls.
 */
#include "platform/Reachability.h"

#include "platform/HttpRequest.h"
#include "platform/NetworkEnvironment.h"

namespace platform {
namespace {

using Kind = NetworkEnvironment::Kind;

bool usable(const NetworkEnvironment::Interface& item) {
  return item.up && item.hasAddress && item.kind != Kind::Loopback;
}

NetworkStatus statusOf(Kind kind) {
  return kind == Kind::WWAN ? NetworkStatus::ReachableViaWWAN : NetworkStatus::ReachableViaWiFi;
}

// The best of the usable interfaces that `accept` admits: Wi-Fi before WWAN.
template <class Predicate>
NetworkStatus bestOf(const std::vector<NetworkEnvironment::Interface>& interfaces,
                     Predicate accept) {
  NetworkStatus best = NetworkStatus::NotReachable;
  for (const auto& item : interfaces) {
    if (!usable(item) || !accept(item)) continue;
    // Nothing ranks above Wi-Fi, so the search can end here; after other kinds it goes on, since a
    // Wi-Fi interface may still follow.
    if (item.kind == Kind::WiFi) return NetworkStatus::ReachableViaWiFi;
    best = statusOf(item.kind);
  }
  return best;
}

}  // namespace

std::shared_ptr<Reachability> Reachability::forHostName(std::string host) {
  // The constructor is private, which rules out std::make_shared.
  return std::shared_ptr<Reachability>(new Reachability(Target::Host, std::move(host)));
}

std::shared_ptr<Reachability> Reachability::forInternetConnection() {
  return std::shared_ptr<Reachability>(new Reachability(Target::Internet, ""));
}

std::shared_ptr<Reachability> Reachability::forLocalWiFi() {
  return std::shared_ptr<Reachability>(new Reachability(Target::LocalWiFi, ""));
}

NetworkStatus Reachability::currentStatus() const {
  auto environment = NetworkEnvironment::current();
  auto interfaces = environment->interfaces();
  auto internet = [&] {
    return bestOf(interfaces, [](const auto& item) { return item.defaultRoute; });
  };
  switch (target_) {
    case Target::LocalWiFi:
      // The filter admits Kind::WiFi alone, so a usable wired or WWAN link does not count here.
      return bestOf(interfaces, [](const auto& item) { return item.kind == Kind::WiFi; }) ==
                     NetworkStatus::ReachableViaWiFi
                 ? NetworkStatus::ReachableViaWiFi
                 : NetworkStatus::NotReachable;
    case Target::Internet:
      return internet();
    case Target::Host: {
      auto addresses = environment->resolve(host_);
      if (!addresses) return NetworkStatus::NotReachable;
      for (const auto& address : *addresses) {
        // One loopback address among several is enough, and it is answered before the interfaces
        // are looked at, so it holds even with no usable interface.
        if (isLoopbackHost(address)) return NetworkStatus::ReachableViaWiFi;
      }
      NetworkStatus routed = internet();
      if (routed != NetworkStatus::NotReachable) return routed;
      return bestOf(interfaces, [](const auto&) { return true; });
    }
  }
  return NetworkStatus::NotReachable;
}

}  // namespace platform
