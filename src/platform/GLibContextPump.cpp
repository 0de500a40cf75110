/*
 * Splits each GLib iteration over two threads: the loop's thread prepares, queries, checks and
 * dispatches the context, and the helper does only the blocking poll(). They pass a request one
 * way under the mutex and the results back as a task posted to the loop. dispatch() ends by
 * calling cycle(), which makes the next request, so one request is in flight at a time. The
 * RunLoop is held by plain pointer and must outlive the pump.
 */
#include "platform/GLibContextPump.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <glib.h>

#include "platform/RunLoop.h"

namespace platform {

struct GLibContextPump::Impl : std::enable_shared_from_this<Impl> {
  GMainContext* context = nullptr;
  RunLoop* loop = nullptr;
  int stopFd = -1;  // wakes the helper out of poll() when the pump goes
  std::thread helper;

  // The loop's thread only.
  std::vector<GPollFD> glibFds;
  // Set by prepare and needed unchanged by the query and check of the same round.
  int maxPriority = 0;

  // Handed between the loop's thread and the helper.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<pollfd> request;
  int timeoutMs = -1;
  // Numbers the requests, so that results can be matched to the descriptors they were polled for.
  uint64_t generation = 0;
  bool requested = false;
  bool stopping = false;

  // The helper may be in either of two sleeps: the notify ends the wait for a request, the eventfd
  // write ends poll(). It is joined before stopFd closes, since it polls that descriptor, and the
  // context is released last. This must run on the loop's thread, which acquired the context.
  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    if (stopFd >= 0) {
      uint64_t one = 1;
      ssize_t ignored = write(stopFd, &one, sizeof one);
      (void)ignored;
    }
    if (helper.joinable()) helper.join();
    if (stopFd >= 0) close(stopFd);
    if (context) {
      g_main_context_release(context);
      g_main_context_unref(context);
    }
  }

  // Loop thread: asks GLib what to wait for and hands it to the helper.
  void cycle() {
    g_main_context_prepare(context, &maxPriority);
    int timeout = -1;
    int count = g_main_context_query(context, maxPriority, &timeout, glibFds.data(),
                                     static_cast<int>(glibFds.size()));
    // The query returns how many descriptors it needs, even beyond the room given: with 8 slots
    // and 11 needed it returns 11, so the array grows and is filled by a second query.
    if (count > static_cast<int>(glibFds.size())) {
      glibFds.resize(static_cast<size_t>(count));
      count = g_main_context_query(context, maxPriority, &timeout, glibFds.data(), count);
    }
    std::vector<pollfd> fds;
    fds.reserve(static_cast<size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
      fds.push_back(pollfd{glibFds[i].fd, static_cast<short>(glibFds[i].events), 0});
    }
    {
      std::lock_guard lock(mutex);
      request = std::move(fds);
      timeoutMs = timeout;
      ++generation;
      requested = true;
    }
    changed.notify_all();
  }

  // Loop thread: what the helper's poll() found for request `forGeneration`.
  void dispatch(uint64_t forGeneration, const std::vector<short>& revents) {
    {
      std::lock_guard lock(mutex);
      if (forGeneration != generation || stopping) return;
    }
    for (size_t i = 0; i < revents.size() && i < glibFds.size(); ++i) {
      glibFds[i].revents = static_cast<gushort>(revents[i]);
    }
    // The count comes from the results, not from glibFds, which never shrinks: with 3 descriptors
    // in 8 slots, the other 5 hold nothing of this round.
    int count = static_cast<int>(revents.size());
    if (g_main_context_check(context, maxPriority, glibFds.data(), count)) {
      g_main_context_dispatch(context);
    }
    cycle();
  }

  // Helper thread: polls each request once and reports it to the loop.
  void pollRequests() {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [this] { return requested || stopping; });
      if (stopping) return;
      requested = false;
      // Copied, so that poll() runs without the mutex and cycle() or the destructor is not held
      // up.
      std::vector<pollfd> fds = request;
      const int timeout = timeoutMs;
      const uint64_t forGeneration = generation;
      lock.unlock();
      // Appended last, so that index i still means glibFds[i]; the copy of the results below
      // leaves this entry out.
      fds.push_back(pollfd{stopFd, POLLIN, 0});
      int ready;
      do {
        ready = poll(fds.data(), fds.size(), timeout);
      } while (ready < 0 && errno == EINTR);
      lock.lock();
      if (stopping) return;
      std::vector<short> revents;
      revents.reserve(fds.size() - 1);
      for (size_t i = 0; i + 1 < fds.size(); ++i) revents.push_back(fds[i].revents);
      // The weak pointer lets a task that is still queued when the pump goes do nothing. It also
      // keeps the helper from ever holding the last reference, where ~Impl would have the thread
      // join itself.
      loop->post([weak = weak_from_this(), forGeneration, revents = std::move(revents)] {
        if (auto self = weak.lock()) self->dispatch(forGeneration, revents);
      });
    }
  }
};

Result<std::shared_ptr<GLibContextPump>> GLibContextPump::create(GMainContext* context,
                                                                 RunLoop& loop) {
  GMainContext* chosen = context ? context : g_main_context_default();
  // GLib lets only the owning thread prepare and dispatch a context, so this must be called on the
  // loop's thread.
  if (!g_main_context_acquire(chosen)) {
    return Error("GLibContextPump", 1, "the GLib main context belongs to another thread");
  }
  auto impl = std::make_shared<Impl>();
  // From here on, ~Impl releases and unrefs the context on the early return too.
  impl->context = g_main_context_ref(chosen);
  impl->loop = &loop;
  impl->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->stopFd < 0) return Error("GLibContextPump", 2, "no event descriptor for the pump");
  impl->glibFds.resize(8);
  // A raw pointer is enough, as ~Impl joins the thread; a shared_ptr held by the thread would keep
  // Impl alive for good.
  impl->helper = std::thread([raw = impl.get()] { raw->pollRequests(); });
  impl->cycle();
  return std::shared_ptr<GLibContextPump>(new GLibContextPump(std::move(impl)));
}

std::shared_ptr<GLibContextPump> GLibContextPump::defaultContext() {
  // Weak, so this cache does not itself keep the pump alive. A failed creation is not remembered,
  // and the next call tries again.
  static std::weak_ptr<GLibContextPump> shared;
  if (auto existing = shared.lock()) return existing;
  auto made = create(nullptr, RunLoop::main());
  if (!made.ok()) return nullptr;
  shared = *made;
  return *made;
}

GLibContextPump::GLibContextPump(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

GLibContextPump::~GLibContextPump() = default;

GMainContext* GLibContextPump::context() const { return impl_->context; }

// Ends the helper's current poll(), which leads to a dispatch and a fresh query that sees the new
// source.
void GLibContextPump::wakeUp() { g_main_context_wakeup(impl_->context); }

}  // namespace platform
