/*
 * Runs queued tasks by priority on worker threads that are started on demand up to a limit.
 * addOperation puts a task into an ordered map and either starts a worker or wakes one; each
 * worker loops in State::main, taking the first entry and running it with the mutex released. The
 * waiting map and the running count together tell when the queue is idle. Destruction sets the
 * stopping flag, and the workers leave only once the map is empty.
 */
#include "platform/OperationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Log.h"
#include "platform/QueueActivity.h"
#include "platform/TimerScheduler.h"

namespace platform {

// Held through a shared_ptr by the queue and by each worker, so a worker detached in the
// destructor can finish with the mutex and map still alive.
struct OperationQueue::State {
  // Highest priority first, then the order of adding.
  using Key = std::pair<int, uint64_t>;

  mutable std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::map<Key, Task> waiting;
  std::vector<std::thread> threads;
  uint64_t nextSequence = 0;
  int maxConcurrent = 1;
  int idleThreads = 0;
  int running = 0;
  int idleWaiters = 0;
  bool stopping = false;
  double threadPriority = 0.5;

  static thread_local const State* current;

  static void main(const std::shared_ptr<State>& state) {
    current = state.get();
    std::unique_lock lock(state->mutex);
    while (true) {
      ++state->idleThreads;
      state->wake.wait(lock, [&] { return !state->waiting.empty() || state->stopping; });
      --state->idleThreads;
      if (state->waiting.empty()) break;  // stopping, and every waiting operation has run
      auto first = state->waiting.begin();
      Task task = std::move(first->second);
      state->waiting.erase(first);
      ++state->running;
      lock.unlock();
      task();
      // Destroys what the task captured while the lock is free, since a captured object's
      // destructor may call back into the queue. The task still counts as running, so a waiter
      // returns only after its captures are gone.
      task = nullptr;
      QueueActivity::taskFinished();
      lock.lock();
      --state->running;
      if (state->idleWaiters > 0 && state->running == 0 && state->waiting.empty()) {
        state->idle.notify_all();
      }
    }
  }
};

thread_local const OperationQueue::State* OperationQueue::State::current = nullptr;

OperationQueue::OperationQueue(std::string name, int maxConcurrentOperations)
    : name_(std::move(name)), state_(std::make_shared<State>()) {
  TimerScheduler::instance();  // made first, so it outlives every queue
  state_->maxConcurrent = std::max(maxConcurrentOperations, 1);
}

OperationQueue::~OperationQueue() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    // The handles are taken out so that joining happens without the lock, which the workers need
    // to drain the map and exit.
    threads.swap(state_->threads);
  }
  state_->wake.notify_all();
  for (std::thread& thread : threads) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // destroyed from one of its own operations
    } else {
      thread.join();
    }
  }
}

void OperationQueue::addOperation(Task task, OperationPriority priority) {
  QueueActivity::taskQueued();
  std::lock_guard lock(state_->mutex);
  // The map sorts ascending, so the priority is negated: High gives -4 and comes before Normal at
  // 0. The sequence number keeps equal priorities in order of adding and makes keys unique.
  State::Key key{-static_cast<int>(priority), state_->nextSequence++};
  state_->waiting.emplace(key, std::move(task));
  int threads = static_cast<int>(state_->threads.size());
  // While the destructor drains the queue its threads take what is added; none is started.
  if (state_->idleThreads == 0 && threads < state_->maxConcurrent && !state_->stopping) {
    std::shared_ptr<State> state = state_;
    state_->threads.emplace_back([state] { State::main(state); });
  } else {
    state_->wake.notify_one();
  }
}

size_t OperationQueue::operationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiting.size() + static_cast<size_t>(state_->running);
}

void OperationQueue::cancelAllOperations() {
  std::map<State::Key, Task> dropped;
  {
    std::lock_guard lock(state_->mutex);
    dropped.swap(state_->waiting);
    // With nothing running, no worker would reach its own idle check, so waiters are woken from
    // here.
    if (state_->idleWaiters > 0 && state_->running == 0) state_->idle.notify_all();
  }
  long count = static_cast<long>(dropped.size());
  dropped.clear();  // released outside the lock
  QueueActivity::tasksFinished(count);
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  // The calling operation is itself counted in `running`, so the wait below could never end.
  if (isCurrent()) {
    ZUB_LOG_ERROR("OperationQueue %s: waitUntilAllOperationsAreFinished from its own operation",
                  name_.c_str());
    return;
  }
  std::unique_lock lock(state_->mutex);
  ++state_->idleWaiters;
  state_->idle.wait(lock, [&] { return state_->waiting.empty() && state_->running == 0; });
  --state_->idleWaiters;
}

void OperationQueue::setThreadPriority(double priority) {
  std::lock_guard lock(state_->mutex);
  state_->threadPriority = std::clamp(priority, 0.0, 1.0);
}

double OperationQueue::threadPriority() const {
  std::lock_guard lock(state_->mutex);
  return state_->threadPriority;
}

bool OperationQueue::isCurrent() const { return State::current == state_.get(); }

}  // namespace platform
