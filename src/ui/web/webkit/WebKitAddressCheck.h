#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "ui/web/PrivateNetworkRule.h"

typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace ui {

// Holds a page's navigation until it is known whether the page may go there: a page may reach
// only addresses at least as public as its own (PrivateNetworkRule). When no host name needs to
// be resolved (a page of this machine, address literals) the answer comes at once; otherwise the
// names are resolved on a worker thread and the decision is made when they are. An allowed
// navigation goes on (webkit_policy_decision_use); a refused one is ignored and `refused` is told.
// A navigation to an address the program itself loaded lately goes on unjudged: the program may
// open any page, and its load is not always the navigation that takes its turn (a frame of the
// page it leaves may navigate meanwhile). Decisions still held when the object goes are ignored.
// Main loop only (GLib's default context).
//
//   check.decide(decision, currentUrl, navigation.url, [this] { reportRefusal(); });
class WebKitAddressCheck {
 public:
  WebKitAddressCheck();
  ~WebKitAddressCheck();
  WebKitAddressCheck(const WebKitAddressCheck&) = delete;
  WebKitAddressCheck& operator=(const WebKitAddressCheck&) = delete;

  // Host names are resolved by `resolve` from now on (by default, by the system's resolver).
  void resolveWith(PrivateNetworkRule::Resolver resolve) { resolve_ = std::move(resolve); }
  // The program loads `url` itself.
  void programLoads(const std::string& url);
  // Decides `decision` (a navigation from the page at `fromUrl` to `toUrl`); takes a reference to
  // it until then. `refused` runs on the main loop, never after the object has gone.
  void decide(WebKitPolicyDecision* decision, const std::string& fromUrl, const std::string& toUrl,
              std::function<void()> refused);

  // `url` in one form for each address: scheme and host in lower case, no default port, an
  // empty path as "/"; as it is when it cannot be read.
  static std::string normalized(const std::string& url);

 private:
  struct Pending;
  // Shared with the lookups under way: cleared when the object goes.
  std::shared_ptr<Pending> pending_;
  // The program's latest loads, normalized, until a navigation there takes them.
  std::deque<std::string> programLoads_;
  PrivateNetworkRule::Resolver resolve_ = &NetworkAddressSpace::resolve;
};

}  // namespace ui
