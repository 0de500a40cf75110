#pragma once

#include <memory>

#include "platform/Error.h"

typedef struct _GMainContext GMainContext;

namespace platform {

class RunLoop;

// Iterates a GLib main context from one of our run loops, so that libraries built on GLib (GDBus,
// engines with GLib callbacks) run their callbacks on that loop's thread without a GLib main loop
// of their own, and the loop never blocks on GLib. A helper thread sleeps in poll() on the
// context's file descriptors with the context's timeout; when one is ready or the time is up it
// posts one dispatch to the loop, which runs what GLib has ready and asks GLib for the next
// descriptors. With nothing ready the pump costs nothing.
//
// The loop's thread owns (acquires) the context while the pump lives. Sources attached from other
// threads wake the context and so the pump; a source attached on the loop's thread outside a GLib
// callback is seen at the next cycle, so call wakeUp() after attaching one there.
//
//   auto pump = platform::GLibContextPump::defaultContext();   // GLib's global context
//   g_dbus_connection_call(...);   // its reply arrives as a task on the main loop
//
// Creation, destruction and wakeUp: the loop's thread (wakeUp: any thread).
class GLibContextPump {
 public:
  // Pumps `context` (nullptr: GLib's global default context) on `loop`. Fails when another
  // thread owns the context.
  static Result<std::shared_ptr<GLibContextPump>> create(GMainContext* context, RunLoop& loop);
  // The pump of GLib's global default context on the main run loop, shared by everyone holding
  // it; made on first use, gone when the last holder lets it go. nullptr when the context belongs
  // to another thread.
  static std::shared_ptr<GLibContextPump> defaultContext();

  ~GLibContextPump();
  GLibContextPump(const GLibContextPump&) = delete;
  GLibContextPump& operator=(const GLibContextPump&) = delete;

  GMainContext* context() const;
  // Makes the pump look at the context again soon (after attaching a source on the loop's thread).
  void wakeUp();

 private:
  struct Impl;
  explicit GLibContextPump(std::shared_ptr<Impl> impl);

  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
