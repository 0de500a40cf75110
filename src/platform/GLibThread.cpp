#include "platform/GLibThread.h"

#include <glib.h>
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform {

// The work waiting for the thread. Work is handed over under our own mutex, and the thread's
// context is only woken: a source that lives on the thread (made there and never freed elsewhere)
// runs the queue. GLib's own locks live in an uninstrumented library, so anything handed over
// through GLib alone (a closure, or a source made on one thread and freed on the other) would be
// invisible to the thread sanitizer.
struct GLibThread::Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> work;

  bool hasWork() {
    std::lock_guard lock(mutex);
    return !work.empty();
  }
};

namespace {

struct QueueSource {
  GSource source;
  GLibThread::Queue* queue;
};

gboolean prepareQueue(GSource* source, gint* timeout) {
  *timeout = -1;
  return reinterpret_cast<QueueSource*>(source)->queue->hasWork();
}

gboolean checkQueue(GSource* source) {
  return reinterpret_cast<QueueSource*>(source)->queue->hasWork();
}

// Runs everything queued, in the order posted.
gboolean drainQueue(GSource* source, GSourceFunc, gpointer) {
  GLibThread::Queue* queue = reinterpret_cast<QueueSource*>(source)->queue;
  while (true) {
    std::function<void()> next;
    {
      std::lock_guard lock(queue->mutex);
      if (queue->work.empty()) return G_SOURCE_CONTINUE;
      next = std::move(queue->work.front());
      queue->work.pop_front();
    }
    next();
  }
}

GSourceFuncs queueSourceFuncs = {prepareQueue, checkQueue, drainQueue, nullptr, nullptr, nullptr};

}  // namespace

GLibThread::GLibThread(std::string name)
    : name_(std::move(name)),
      queue_(std::make_unique<Queue>()),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)) {
  thread_ = std::thread([this] { run(); });
}

GLibThread::~GLibThread() {
  post([loop = loop_] { g_main_loop_quit(loop); });
  if (thread_.joinable()) thread_.join();
  g_main_loop_unref(loop_);
  // Work posted after the quit is dropped with the queue.
  g_main_context_unref(context_);
}

void GLibThread::run() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  g_main_context_push_thread_default(context_);
  GSource* source = g_source_new(&queueSourceFuncs, sizeof(QueueSource));
  reinterpret_cast<QueueSource*>(source)->queue = queue_.get();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_attach(source, context_);
  g_main_loop_run(loop_);
  g_source_destroy(source);
  g_source_unref(source);
  g_main_context_pop_thread_default(context_);
}

void GLibThread::post(std::function<void()> work) {
  if (!work) return;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->work.push_back(std::move(work));
  }
  g_main_context_wakeup(context_);
}

void GLibThread::waitUntilIdle() {
  std::mutex mutex;
  std::condition_variable condition;
  bool done = false;
  post([&] {
    std::lock_guard lock(mutex);
    done = true;
    condition.notify_all();
  });
  std::unique_lock lock(mutex);
  condition.wait(lock, [&] { return done; });
}

bool GLibThread::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

}  // namespace platform
