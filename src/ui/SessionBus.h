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
  static bool isReachable();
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
