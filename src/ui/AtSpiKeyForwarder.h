#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "ui/AccessibleKeyEvent.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;

namespace ui {

// Hands the keys typed in our window to the accessibility registry's device event controller, as
// every toolkit does, so that screen readers hear them (their typing echo, their review and
// "where am I" commands) and may consume the keys that are their own commands. Follows which
// clients listen for keys (the registry tells, and lists them on request; a client whose bus name
// leaves the bus is dropped, whether or not the registry says so) and asks nobody while none
// does, so that then a key costs nothing.
//
// Any client on the accessibility bus may listen for keys and then never answer. When the
// registry has not answered within the verdict time-out, the listeners of that moment are not
// waited for again until the registry answers a key in time: every key is still handed over,
// in order, but its verdict is "not consumed" at once. Main loop only: replies
// arrive through the GLib context the main loop pumps.
//
//   auto keys = AtSpiKeyForwarder::start(bus, [] { /* listeners came or went */ });
//   keys->offer(key, [](bool consumed) { if (!consumed) handle(key); });
class AtSpiKeyForwarder : public std::enable_shared_from_this<AtSpiKeyForwarder> {
 public:
  // How long the registry may take to say whether a key was consumed; past that it was not.
  static constexpr int kVerdictTimeoutMs = 3000;

  // Follows the key listeners of the registry on `bus` (a connection to the accessibility bus).
  static std::shared_ptr<AtSpiKeyForwarder> start(GDBusConnection* bus,
                                                  std::function<void()> listenersChanged);
  ~AtSpiKeyForwarder();
  AtSpiKeyForwarder(const AtSpiKeyForwarder&) = delete;
  AtSpiKeyForwarder& operator=(const AtSpiKeyForwarder&) = delete;

  // Whether some client (a screen reader) listens for keys.
  bool hasListeners() const { return !listeners_.empty(); }
  // Whether keys wait for the listeners' verdict: some listener has not been found unanswering.
  bool waitsForListeners() const;
  // Asks the registry whether a listener consumes `key` and hands the answer to `verdict`, once:
  // at once (false) when nobody listens or no listener is waited for, later otherwise (false when
  // the registry fails or takes longer than the verdict time-out). `verdict` is called even if
  // this object goes first.
  void offer(const AccessibleKeyEvent& key, std::function<void(bool consumed)> verdict);

 private:
  // A key listener: its bus name and object path.
  using Listener = std::pair<std::string, std::string>;
  struct Pending;

  AtSpiKeyForwarder(GDBusConnection* bus, std::function<void()> listenersChanged);
  void follow();
  void listenerRegistered(const std::string& bus, const std::string& path);
  void listenerDeregistered(const std::string& bus, const std::string& path);
  // Drops the listeners of a bus name that is not (or no longer) on the bus.
  void nameLeft(const std::string& bus);
  // Asks the bus whether `bus` is still there (a listener may have left before we looked).
  void checkPresent(const std::string& bus);
  void answered(const Pending& pending, bool inTime);

  GDBusConnection* bus_;
  std::function<void()> listenersChanged_;
  GCancellable* cancellable_ = nullptr;
  unsigned registeredSignal_ = 0;
  unsigned deregisteredSignal_ = 0;
  unsigned nameSignal_ = 0;
  // Key listeners -> registrations.
  std::map<Listener, int> listeners_;
  // Listeners present when the registry last failed to answer in time, until it answers again.
  std::set<Listener> unanswering_;
};

}  // namespace ui
