#pragma once

#include <functional>
#include <memory>
#include <string>

typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace ui {

// Holds a page's navigation until it is known whether the page may go there: a page may reach
// only addresses at least as public as its own (PrivateNetworkRule). When no host name needs to
// be resolved (a page of this machine, address literals) the answer comes at once; otherwise the
// names are resolved on a worker thread and the decision is made when they are. An allowed
// navigation goes on (webkit_policy_decision_use); a refused one is ignored and `refused` is told.
// Decisions still held when the object goes are ignored. Main loop only (GLib's default context).
//
//   check.decide(decision, currentUrl, navigation.url, [this] { reportRefusal(); });
class WebKitAddressCheck {
 public:
  WebKitAddressCheck();
  ~WebKitAddressCheck();
  WebKitAddressCheck(const WebKitAddressCheck&) = delete;
  WebKitAddressCheck& operator=(const WebKitAddressCheck&) = delete;

  // Decides `decision` (a navigation from the page at `fromUrl` to `toUrl`); takes a reference to
  // it until then. `refused` runs on the main loop, never after the object has gone.
  void decide(WebKitPolicyDecision* decision, const std::string& fromUrl, const std::string& toUrl,
              std::function<void()> refused);

 private:
  struct Pending;
  // Shared with the lookups under way: cleared when the object goes.
  std::shared_ptr<Pending> pending_;
};

}  // namespace ui
