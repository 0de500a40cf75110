#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "ui/web/PrivateNetworkRule.h"

namespace ui {

// The one answer each host name gets for the program's session: the first lookup's answer (its
// addresses, or that the name does not resolve) is kept, and every later question about the name
// gets it again, so that what a request is judged by and where its connection goes cannot
// differ, whatever the name's server answers later (a short time to live, a name that first leads
// nowhere). A lookup that got no answer is not kept: the name is asked again next time. Any
// thread; a lookup blocks the asking thread only.
//
//   auto pins = std::make_shared<ui::HostPins>(&ui::NetworkAddressSpace::resolve);
//   ui::PrivateNetworkRule rule([pins](const std::string& host) { return pins->lookup(host); });
class HostPins {
 public:
  // The most names kept; past it the oldest is let go (a page that names ever new hosts costs a
  // lookup each, not unbounded memory).
  static constexpr size_t kMostNames = 16384;

  explicit HostPins(PrivateNetworkRule::Resolver resolve, size_t mostNames = kMostNames);

  // The name's pinned answer, resolving it on first need. Names are matched without regard to
  // case or a final dot.
  HostLookup lookup(const std::string& host);
  // The pinned answer, without resolving.
  std::optional<HostLookup> pinned(const std::string& host);

 private:
  static std::string key(const std::string& host);

  PrivateNetworkRule::Resolver resolve_;
  size_t mostNames_;
  std::mutex mutex_;
  std::unordered_map<std::string, HostLookup> pins_;
  std::deque<std::string> order_;
};

}  // namespace ui
