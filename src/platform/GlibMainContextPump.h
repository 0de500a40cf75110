#pragma once

#include <memory>

namespace platform {

// Runs the sources of GLib's default main context (what GTK, WebKit and GIO schedule there) on
// the main run loop, which has no GLib loop of its own. A watcher thread sleeps in poll() on the
// file descriptors and the time-out the context asks for; when one is ready it posts a single
// dispatch to the main loop, which checks and dispatches the context there and hands the watcher
// the next set. While the context is idle nothing runs: no timer, no polling from the main loop.
//
// GLib wakes the watcher by itself for sources added on other threads. Code on the main loop that
// calls into GLib outside a dispatch (and may add a source there) calls wake() afterwards.
//
//   platform::GlibMainContextPump::shared().start();   // once GTK is initialised
//   g_timeout_add(100, callback, data);                 // runs on the main loop
//   platform::GlibMainContextPump::wake();
//
// start, stop and isRunning: main loop only (the main loop owns the context while the pump
// runs). wake: any thread.
class GlibMainContextPump {
 public:
  // The pump of the process's default context (never destroyed).
  static GlibMainContextPump& shared();

  GlibMainContextPump(const GlibMainContextPump&) = delete;
  GlibMainContextPump& operator=(const GlibMainContextPump&) = delete;

  // Starts pumping; nothing when it already runs. False when the main loop's thread cannot own
  // the context (another thread holds it).
  bool start();
  // Stops the watcher (joining it) and gives the context up; a dispatch already posted does
  // nothing. Nothing when it does not run.
  void stop();
  bool isRunning() const;
  // How many dispatches have run since the process started (for tests and benchmarks).
  unsigned long dispatches() const;

  // Makes the watcher take a new look at the context (a source was added on the main loop).
  static void wake();

 private:
  struct Impl;
  GlibMainContextPump();
  ~GlibMainContextPump();

  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
