#pragma once

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/GLibThread.h"

namespace testsupport {

// A client of an accessibility bus (a PrivateSessionBus's address) that listens for keys, as a
// screen reader does: its object at kPath answers NotifyEvent, "not consumed". Once silent it
// answers nothing more, as a hung or hostile client does, until it speaks again (then it answers
// what it held); leave() takes it off the bus without deregistering anywhere, as a client that
// dies. Its D-Bus work runs on a thread of its own; each call returns once that work is done.
// Test thread only.
//
//   testsupport::FakeKeyListener silent(bus.address());
//   silent.setSilent(true);
//   registry.addListener(silent.busName(), FakeKeyListener::kPath);
class FakeKeyListener {
 public:
  static constexpr const char* kPath = "/org/a11y/atspi/listeners/0";

  explicit FakeKeyListener(const std::string& address);
  ~FakeKeyListener();
  FakeKeyListener(const FakeKeyListener&) = delete;
  FakeKeyListener& operator=(const FakeKeyListener&) = delete;

  // Its unique name on the bus ("" when it could not connect).
  const std::string& busName() const { return busName_; }
  void setSilent(bool silent);
  // The keys it was asked about (answered or not).
  int keysHeard();
  void leave();

 private:
  static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant*, GDBusMethodInvocation* invocation, gpointer data);

  std::string busName_;
  // Its thread only.
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  bool silent_ = false;
  std::vector<GDBusMethodInvocation*> held_;
  std::mutex mutex_;
  int heard_ = 0;
  platform::GLibThread thread_{"fake-listener"};
};

}  // namespace testsupport
