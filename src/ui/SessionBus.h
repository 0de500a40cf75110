#pragma once

#include <functional>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _GVariant GVariant;

namespace ui {

// The desktop session's D-Bus, reached through GDBus without ever starting one: a process
// outside a desktop session (no DBUS_SESSION_BUS_ADDRESS and no bus socket in XDG_RUNTIME_DIR)
// has none. Replies arrive on the main loop, whose GLib context a GLibContextPump must iterate.
// Main loop only.
class SessionBus {
 public:
  // The address that names no bus: set where there is none, it keeps the libraries of the
  // process and of its children (the toolkit, the web engine and its processes) from starting a
  // bus of their own ("autolaunch", with the accessibility daemons after it), which would outlive
  // the program.
  static constexpr const char* kNoBus = "disabled:";

  static bool isReachable();
  // Where no session bus is reachable, names kNoBus in DBUS_SESSION_BUS_ADDRESS. Before any
  // thread starts (it changes the environment).
  static void forbidAutolaunch();
  // Hands the shared session connection to `done` (nullptr when it cannot be had or `cancellable`
  // fired). The connection is borrowed: take a reference to keep it.
  static void get(GCancellable* cancellable, std::function<void(GDBusConnection*)> done);
  // Calls a method on the session bus and hands its reply (of type `replyType`; nullptr on any
  // failure) to `done`. The reply is borrowed for the call's duration.
  static void call(const char* name, const char* path, const char* interface, const char* method,
                   GVariant* parameters, const char* replyType, GCancellable* cancellable,
                   std::function<void(GVariant*)> done);
};

}  // namespace ui
