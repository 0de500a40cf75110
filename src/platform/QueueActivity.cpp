/*
 * Keeps process-wide atomic counts of active and finished tasks and reports when the active count
 * falls to zero. The finish that reaches zero runs notifyQuiet, which wakes blocked waiters and
 * calls the listeners. gListenerCount covers both waiters and registered callbacks, so a finish
 * that nobody listens for takes no lock.
 */
#include "platform/QueueActivity.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace platform {
namespace {

std::atomic<long> gActive{0};
std::atomic<long> gFinished{0};
std::atomic<int> gListenerCount{0};

struct Listeners {
  std::mutex mutex;
  std::condition_variable quietChanged;
  std::map<int, std::function<void()>> byToken;
  int nextToken = 1;
};

Listeners& listeners() {
  static Listeners* instance = new Listeners;  // outlives every queue, even at exit
  return *instance;
}

void notifyQuiet() {
  if (gListenerCount.load(std::memory_order_seq_cst) == 0) return;
  // Copied under the lock and called after its release, so a listener may add or remove listeners
  // without deadlock. A copied listener can therefore still run after removeQuietListener has
  // returned.
  std::vector<std::function<void()>> calls;
  {
    Listeners& all = listeners();
    std::lock_guard lock(all.mutex);
    for (auto& [token, listener] : all.byToken) calls.push_back(listener);
    all.quietChanged.notify_all();
  }
  for (auto& call : calls) call();
}

}  // namespace

void QueueActivity::taskQueued() { gActive.fetch_add(1, std::memory_order_seq_cst); }

void QueueActivity::taskFinished() { tasksFinished(1); }

void QueueActivity::tasksFinished(long count) {
  if (count <= 0) return;
  gFinished.fetch_add(count, std::memory_order_relaxed);
  // fetch_sub returns the value before the subtraction: with 3 tasks active and a count of 3 it
  // returns 3, so the call that reaches zero is the one that notifies.
  if (gActive.fetch_sub(count, std::memory_order_seq_cst) == count) notifyQuiet();
}

bool QueueActivity::quiet() { return gActive.load(std::memory_order_seq_cst) == 0; }

long QueueActivity::finishedCount() { return gFinished.load(std::memory_order_relaxed); }

void QueueActivity::waitUntilQuiet() {
  // Registered as a listener so that the thread that finishes the last task notifies; both
  // sides use sequentially consistent operations, so one of them sees the other.
  Listeners& all = listeners();
  gListenerCount.fetch_add(1, std::memory_order_seq_cst);
  {
    std::unique_lock lock(all.mutex);
    all.quietChanged.wait(lock, [] { return quiet(); });
  }
  gListenerCount.fetch_sub(1, std::memory_order_seq_cst);
}

int QueueActivity::addQuietListener(std::function<void()> listener) {
  Listeners& all = listeners();
  std::lock_guard lock(all.mutex);
  int token = all.nextToken++;
  all.byToken[token] = std::move(listener);
  gListenerCount.fetch_add(1, std::memory_order_seq_cst);
  return token;
}

void QueueActivity::removeQuietListener(int token) {
  Listeners& all = listeners();
  std::lock_guard lock(all.mutex);
  if (all.byToken.erase(token) != 0) gListenerCount.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace platform
