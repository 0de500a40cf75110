/*
 * Drives GLib's default context from the main run loop, with a watcher thread doing the blocking
 * poll(). handOver() gives the watcher a descriptor set, the watcher posts the polled set back,
 * and dispatch() runs the ready sources and hands over again. The mutex guards only this exchange;
 * `running` and `run` belong to the main loop. The pump can be started again after a stop, with a
 * new eventfd and thread each time.
 */
#include "platform/GlibMainContextPump.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <glib.h>

#include "platform/Log.h"
#include "platform/RunLoop.h"

namespace platform {

struct GlibMainContextPump::Impl : std::enable_shared_from_this<Impl> {
  GMainContext* context = g_main_context_default();
  bool running = false;
  // Bumped by every start and stop: a dispatch posted by an earlier run is dropped.
  uint64_t run = 0;
  int maxPriority = 0;
  // Atomic, so that dispatches() can be read while the main loop counts.
  std::atomic<unsigned long> dispatched{0};

  // Shared with the watcher.
  std::mutex mutex;
  std::condition_variable handed;
  std::vector<GPollFD> fds;
  int timeoutMs = -1;
  // True from handOver() until the watcher takes the set, so each set is polled once.
  bool hasSet = false;
  bool stopping = false;
  int stopFd = -1;
  std::thread watcher;

  // Main loop: prepares the context and hands the watcher what to wait for.
  void handOver() {
    g_main_context_prepare(context, &maxPriority);
    // Eight is only a first guess: the query returns the number needed, and the loop grows the
    // array until all fit, then trims it. If 3 are needed, the size becomes 3, which dispatch()
    // later passes as the count.
    std::vector<GPollFD> wanted(8);
    int timeout = -1;
    for (;;) {
      int count = g_main_context_query(context, maxPriority, &timeout, wanted.data(),
                                       static_cast<int>(wanted.size()));
      if (count <= static_cast<int>(wanted.size())) {
        wanted.resize(static_cast<size_t>(count));
        break;
      }
      wanted.resize(static_cast<size_t>(count));
    }
    {
      std::lock_guard lock(mutex);
      fds = std::move(wanted);
      timeoutMs = timeout;
      hasSet = true;
    }
    handed.notify_one();
  }

  // Main loop: runs what became ready, then hands the watcher the next set.
  void dispatch(uint64_t posted, std::vector<GPollFD> polled) {
    // For example, a dispatch posted in run 1 finds run at 3 after a stop and a start and is
    // dropped. Otherwise it would dispatch with old results and hand over a second set beside the
    // new run's own.
    if (!running || posted != run) return;
    // Called even after a time-out with no descriptor ready, because this is where GLib finds the
    // timers that are due.
    g_main_context_check(context, maxPriority, polled.data(), static_cast<int>(polled.size()));
    g_main_context_dispatch(context);
    ++dispatched;
    // A source's callback may have stopped the pump.
    if (running && posted == run) handOver();
  }

  // The watcher thread.
  void watch(uint64_t posted) {
    // Posted tasks hold only this weak pointer, so one left in the loop's queue does not keep Impl
    // alive.
    std::weak_ptr<Impl> weak = weak_from_this();
    for (;;) {
      std::vector<GPollFD> set;
      int timeout = -1;
      {
        std::unique_lock lock(mutex);
        handed.wait(lock, [this] { return hasSet || stopping; });
        if (stopping) return;
        set = fds;
        timeout = timeoutMs;
        hasSet = false;
      }
      std::vector<pollfd> waitFor;
      waitFor.reserve(set.size() + 1);
      for (const GPollFD& fd : set) waitFor.push_back({fd.fd, static_cast<short>(fd.events), 0});
      // The stop descriptor goes last, so the indexes of the others match `set`.
      waitFor.push_back({stopFd, POLLIN, 0});
      int ready = ::poll(waitFor.data(), waitFor.size(), timeout);
      if (ready < 0 && errno != EINTR) {
        ZUB_LOG_WARNING("GLib context watcher: poll failed: errno %d", errno);
      }
      // A failed poll() leaves this at the 0 it was given, so only a write from stop(), or an
      // error on the descriptor, ends the thread here.
      if (waitFor.back().revents != 0) return;
      for (size_t i = 0; i < set.size(); ++i) {
        // After a time-out, an interruption or a failure the set goes back with nothing ready, and
        // the next handOver() works out a fresh timeout.
        set[i].revents = static_cast<gushort>(ready > 0 ? waitFor[i].revents : 0);
      }
      RunLoop::main().post([weak, posted, set = std::move(set)]() mutable {
        if (auto impl = weak.lock()) impl->dispatch(posted, std::move(set));
      });
    }
  }
};

GlibMainContextPump& GlibMainContextPump::shared() {
  static GlibMainContextPump* pump = new GlibMainContextPump();  // lives as long as the process
  return *pump;
}

GlibMainContextPump::GlibMainContextPump() : impl_(std::make_shared<Impl>()) {}

GlibMainContextPump::~GlibMainContextPump() { stop(); }

bool GlibMainContextPump::start() {
  Impl& impl = *impl_;
  if (impl.running) return true;
  // The thread calling start() becomes the context's owner, so it must be the one that runs the
  // dispatches.
  if (!g_main_context_acquire(impl.context)) {
    ZUB_LOG_WARNING("GLib context watcher: another thread owns the default main context");
    return false;
  }
  impl.stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl.stopFd < 0) {
    g_main_context_release(impl.context);
    ZUB_LOG_WARNING("GLib context watcher: no eventfd: errno %d", errno);
    return false;
  }
  impl.running = true;
  uint64_t run = ++impl.run;
  {
    std::lock_guard lock(impl.mutex);
    // The last stop() left this flag set, and a new watcher would return at once. No watcher runs
    // yet at this point.
    impl.stopping = false;
    impl.hasSet = false;
  }
  // The set is stored before the thread exists; hasSet makes the watcher take it without needing
  // the notify.
  impl.handOver();
  // The thread shares ownership of Impl, so the state it uses lasts as long as it runs.
  impl.watcher = std::thread([impl = impl_, run] { impl->watch(run); });
  return true;
}

void GlibMainContextPump::stop() {
  Impl& impl = *impl_;
  if (!impl.running) return;
  // Both change before the join, so a dispatch already queued, or one whose callback is calling
  // stop() now, hands over no further set.
  impl.running = false;
  ++impl.run;
  {
    std::lock_guard lock(impl.mutex);
    impl.stopping = true;
  }
  impl.handed.notify_one();
  uint64_t one = 1;
  // Makes stopFd readable, which ends a poll() that may have no timeout.
  ssize_t written = ::write(impl.stopFd, &one, sizeof one);
  (void)written;  // the flag alone stops a watcher that is not polling
  // Joined before the descriptor closes: the watcher may still be polling it, and its number could
  // be reused once closed.
  if (impl.watcher.joinable()) impl.watcher.join();
  ::close(impl.stopFd);
  impl.stopFd = -1;
  // Balances the acquire in start() and must run on the same thread; other threads may own the
  // context from here on.
  g_main_context_release(impl.context);
}

bool GlibMainContextPump::isRunning() const { return impl_->running; }

unsigned long GlibMainContextPump::dispatches() const { return impl_->dispatched.load(); }

// A null context means GLib's default one, the same that Impl pumps. The wake-up ends the
// watcher's poll(), and the dispatch that follows queries the context anew.
void GlibMainContextPump::wake() { g_main_context_wakeup(nullptr); }

}  // namespace platform
