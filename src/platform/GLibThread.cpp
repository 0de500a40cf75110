#include "platform/GLibThread.h"

#include <glib.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

// One posted piece of work: an idle source's callback and its clean-up.
gboolean runOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void dropWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

GLibThread::GLibThread(std::string name)
    : name_(std::move(name)),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)) {
  thread_ = std::thread([this] { run(); });
}

GLibThread::~GLibThread() {
  post([loop = loop_] { g_main_loop_quit(loop); });
  if (thread_.joinable()) thread_.join();
  g_main_loop_unref(loop_);
  // Sources still attached (work posted after the quit) are destroyed with the context.
  g_main_context_unref(context_);
}

void GLibThread::run() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  g_main_context_push_thread_default(context_);
  g_main_loop_run(loop_);
  g_main_context_pop_thread_default(context_);
}

void GLibThread::post(std::function<void()> work) {
  if (!work) return;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, runOnce, new std::function<void()>(std::move(work)), dropWork);
  g_source_attach(source, context_);
  g_source_unref(source);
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
