#pragma once

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/GLibThread.h"

namespace testsupport {

// The key half of an accessibility registry (its device event controller), on a bus of the
// test's own (a PrivateSessionBus's address), as an application meets it: it lists and announces
// the key listeners it is told of, and answers NotifyListenersSync by asking each listener in turn
// (DeviceEventListener.NotifyEvent at its bus name and path), consumed when one says so. It waits
// for a listener as long as the listener takes, and keeps a listener that left without
// deregistering (asking it fails, and it goes on to the next). Its D-Bus work runs on a thread of
// its own; each call returns once that work is done. Test thread only.
//
//   testsupport::FakeKeystrokeRegistry registry(bus.address());
//   registry.addListener(reader.busName(), FakeKeyListener::kPath);
class FakeKeystrokeRegistry {
 public:
  explicit FakeKeystrokeRegistry(const std::string& address);
  ~FakeKeystrokeRegistry();
  FakeKeystrokeRegistry(const FakeKeystrokeRegistry&) = delete;
  FakeKeystrokeRegistry& operator=(const FakeKeystrokeRegistry&) = delete;

  bool ok();
  // A client starts listening for keys (KeystrokeListenerRegistered), or stops
  // (KeystrokeListenerDeregistered).
  void addListener(const std::string& bus, const std::string& path);
  void removeListener(const std::string& bus, const std::string& path);
  // The keys it was asked about, and their texts one after another, in the order they came.
  int keysReceived();
  std::string textsReceived();

 private:
  struct Asking;
  void emit(const char* member, const std::string& bus, const std::string& path);
  void askNext(Asking* asking);
  static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);

  // Its thread only.
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  std::vector<std::pair<std::string, std::string>> listeners_;
  int outstanding_ = 0;
  std::mutex mutex_;
  int received_ = 0;
  std::string texts_;
  platform::GLibThread thread_{"fake-registry"};
};

}  // namespace testsupport
