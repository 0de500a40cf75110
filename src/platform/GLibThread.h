#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace platform {

// A thread that runs a GLib main context of its own, for GLib and GIO clients (a D-Bus
// connection) whose callbacks must run somewhere: they run on this thread, in this context, and
// the main loop neither pumps GLib nor waits for it. Work posted from any thread runs there in
// the order posted; destroying the object runs what was posted before, then stops the loop and
// joins the thread.
//
//   GLibThread glib("mpris");
//   glib.post([] { /* g_dbus_connection_signal_subscribe(...) and the like */ });
//   glib.waitUntilIdle();   // everything posted so far has run
//
// Any thread, except that waitUntilIdle and the destructor must not be called from the thread
// itself.
class GLibThread {
 public:
  explicit GLibThread(std::string name);
  ~GLibThread();
  GLibThread(const GLibThread&) = delete;
  GLibThread& operator=(const GLibThread&) = delete;

  // Runs `work` on the thread, with this context as the thread's default.
  void post(std::function<void()> work);
  // Returns once everything posted before the call has run.
  void waitUntilIdle();
  // The thread's context (for sources and asynchronous GIO calls made on the thread).
  GMainContext* context() const { return context_; }
  // True on the thread itself.
  bool isCurrent() const;

  struct Queue;

 private:
  void run();

  const std::string name_;
  std::unique_ptr<Queue> queue_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace platform
