/*
 * Runs queued tasks on a pool of threads that grows on demand. async() puts a task in the pool's
 * deque and either starts a thread or wakes one; each thread loops in Pool::main(), taking the
 * oldest task and running it unlocked. The pool's mutex guards the deque, the counters and the
 * stop flag. Shutting down lets the threads drain the deque before they end.
 */
#include "platform/ConcurrentQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/DelayedCall.h"
#include "platform/QueueActivity.h"
#include "platform/TimerScheduler.h"

namespace platform {

struct ConcurrentQueue::Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<Task> tasks;
  std::vector<std::thread> threads;
  int maxThreads = 1;
  int waiting = 0;  // threads waiting for a task
  int running = 0;  // tasks under way
  int idleWaiters = 0;
  bool stopping = false;

  static thread_local const Pool* current;

  static void main(const std::shared_ptr<Pool>& pool) {
    current = pool.get();
    std::unique_lock lock(pool->mutex);
    while (true) {
      ++pool->waiting;
      pool->wake.wait(lock, [&] { return !pool->tasks.empty() || pool->stopping; });
      --pool->waiting;
      if (pool->tasks.empty()) break;  // stopping, and everything queued has run
      Task task = std::move(pool->tasks.front());
      pool->tasks.pop_front();
      // Raised under the same lock as the pop, so waitUntilIdle() can't see an empty deque and no
      // running task while this one is in hand.
      ++pool->running;
      lock.unlock();
      task();
      // Destroys the captures while unlocked: they may hold the last reference to the queue, whose
      // destructor takes this mutex.
      task = nullptr;
      QueueActivity::taskFinished();
      lock.lock();
      --pool->running;
      if (pool->idleWaiters > 0 && pool->running == 0 && pool->tasks.empty()) {
        pool->idle.notify_all();
      }
    }
  }
};

thread_local const ConcurrentQueue::Pool* ConcurrentQueue::Pool::current = nullptr;

std::shared_ptr<ConcurrentQueue> ConcurrentQueue::create(std::string label, int maxThreads) {
  return std::make_shared<ConcurrentQueue>(Private{}, std::move(label), maxThreads);
}

ConcurrentQueue::ConcurrentQueue(Private, std::string label, int maxThreads)
    : label_(std::move(label)), pool_(std::make_shared<Pool>()) {
  TimerScheduler::instance();  // made first, so it outlives every queue
  pool_->maxThreads = std::max(maxThreads, 1);
}

ConcurrentQueue::~ConcurrentQueue() { shutDown(); }

void ConcurrentQueue::shutDown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(pool_->mutex);
    pool_->stopping = true;
    // A later call finds no threads here, so the destructor joins nothing after an explicit
    // shutDown().
    threads.swap(pool_->threads);
  }
  pool_->wake.notify_all();
  for (std::thread& thread : threads) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // the last reference went from one of its own tasks
    } else {
      thread.join();
    }
  }
}

void ConcurrentQueue::async(Task task) {
  std::unique_lock lock(pool_->mutex);
  // True from the moment shutDown() swaps the threads out, even while older tasks still drain.
  if (pool_->stopping && pool_->threads.empty()) {
    lock.unlock();
    task();  // shut down: nothing is dropped
    return;
  }
  QueueActivity::taskQueued();
  pool_->tasks.push_back(std::move(task));
  // Every waiting thread may already have been woken for an earlier task: grow when the queue
  // holds more tasks than there are waiting threads.
  if (static_cast<int>(pool_->tasks.size()) > pool_->waiting &&
      static_cast<int>(pool_->threads.size()) < pool_->maxThreads) {
    // The thread shares ownership of the pool, which has to outlive the queue if shutDown()
    // detaches that thread.
    std::shared_ptr<Pool> pool = pool_;
    pool_->threads.emplace_back([pool] { Pool::main(pool); });
  } else {
    pool_->wake.notify_one();
  }
}

void ConcurrentQueue::sync(Task task) { runSynchronously(*this, std::move(task)); }

TaskHandle ConcurrentQueue::after(double seconds, Task task) {
  auto call = std::make_shared<DelayedCall>(std::move(task), weak_from_this());
  TimerScheduler::instance().schedule(call, Clock::current()->now() + durationOrZero(seconds));
  return call;
}

bool ConcurrentQueue::isCurrent() const { return Pool::current == pool_.get(); }

void ConcurrentQueue::waitUntilIdle() {
  // A task of this queue counts as running itself, so waiting here would never end.
  if (isCurrent()) return;
  std::unique_lock lock(pool_->mutex);
  ++pool_->idleWaiters;
  pool_->idle.wait(lock, [&] { return pool_->tasks.empty() && pool_->running == 0; });
  --pool_->idleWaiters;
}

}  // namespace platform
