#include "platform/QueueActivity.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace platform {
namespace {

std::atomic<long> gActive{0};
std::atomic<int> gListenerCount{0};

struct Listeners {
  std::mutex mutex;
  std::map<int, std::function<void()>> byToken;
  int nextToken = 1;
};

Listeners& listeners() {
  static Listeners* instance = new Listeners;  // outlives every queue, even at exit
  return *instance;
}

void notifyQuiet() {
  if (gListenerCount.load(std::memory_order_acquire) == 0) return;
  std::vector<std::function<void()>> calls;
  {
    Listeners& all = listeners();
    std::lock_guard lock(all.mutex);
    for (auto& [token, listener] : all.byToken) calls.push_back(listener);
  }
  for (auto& call : calls) call();
}

}  // namespace

void QueueActivity::taskQueued() { gActive.fetch_add(1, std::memory_order_relaxed); }

void QueueActivity::taskFinished() { tasksFinished(1); }

void QueueActivity::tasksFinished(long count) {
  if (count <= 0) return;
  if (gActive.fetch_sub(count, std::memory_order_acq_rel) == count) notifyQuiet();
}

bool QueueActivity::quiet() { return gActive.load(std::memory_order_acquire) == 0; }

int QueueActivity::addQuietListener(std::function<void()> listener) {
  Listeners& all = listeners();
  std::lock_guard lock(all.mutex);
  int token = all.nextToken++;
  all.byToken[token] = std::move(listener);
  gListenerCount.fetch_add(1, std::memory_order_release);
  return token;
}

void QueueActivity::removeQuietListener(int token) {
  Listeners& all = listeners();
  std::lock_guard lock(all.mutex);
  if (all.byToken.erase(token) != 0) gListenerCount.fetch_sub(1, std::memory_order_release);
}

}  // namespace platform
