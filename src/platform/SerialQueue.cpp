/*
 * Callers append tasks to a vector under the worker's mutex, and one thread swaps the whole vector
 * out and runs it unlocked, so posting does not wait for a running task. The queue object and the
 * thread share the worker state by shared_ptr, which lets the thread finish after the queue object
 * is gone. Delayed tasks go through TimerScheduler first.
 */
#include "platform/SerialQueue.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/DelayedCall.h"
#include "platform/QueueActivity.h"
#include "platform/TimerScheduler.h"

namespace platform {

struct SerialQueue::Worker {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::vector<Task> tasks;
  std::vector<Task> spare;
  bool running = false;
  bool stopping = false;
  int idleWaiters = 0;
  std::thread thread;

  static thread_local const Worker* current;

  void main() {
    current = this;
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [&] { return !tasks.empty() || stopping; });
      if (tasks.empty()) break;  // stopping, and everything queued has run
      std::vector<Task> batch;
      batch.swap(tasks);
      // tasks takes over the emptied buffer of an earlier batch, so a steady load reuses two
      // buffers instead of allocating.
      tasks.swap(spare);
      running = true;
      lock.unlock();
      for (Task& task : batch) {
        Task run = std::move(task);
        run();
        // Destroys what the task captured while unlocked, before it counts as finished.
        run = nullptr;
        QueueActivity::taskFinished();
      }
      batch.clear();
      lock.lock();
      if (spare.capacity() < batch.capacity()) spare.swap(batch);
      running = false;
      if (idleWaiters > 0 && tasks.empty()) idle.notify_all();
    }
    running = false;
    if (idleWaiters > 0) idle.notify_all();
  }
};

thread_local const SerialQueue::Worker* SerialQueue::Worker::current = nullptr;

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label) {
  return std::make_shared<SerialQueue>(Private{}, std::move(label));
}

SerialQueue::SerialQueue(Private, std::string label)
    : label_(std::move(label)), worker_(std::make_shared<Worker>()) {
  TimerScheduler::instance();  // made first, so it outlives every queue
  // The thread holds the worker, not the queue: after a detach the queue object no longer exists.
  std::shared_ptr<Worker> worker = worker_;
  worker_->thread = std::thread([worker] { worker->main(); });
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(worker_->mutex);
    worker_->stopping = true;
  }
  worker_->wake.notify_one();
  if (worker_->thread.get_id() == std::this_thread::get_id()) {
    worker_->thread.detach();  // the last reference went from one of its own tasks
  } else {
    worker_->thread.join();
  }
}

void SerialQueue::async(Task task) {
  // Counted before the worker can see the task, so its taskFinished() cannot come first.
  QueueActivity::taskQueued();
  bool wasEmpty;
  {
    std::lock_guard lock(worker_->mutex);
    wasEmpty = worker_->tasks.empty();
    worker_->tasks.push_back(std::move(task));
  }
  // With tasks already waiting, the worker finds the new one when it next checks the vector, so no
  // wake is needed.
  if (wasEmpty) worker_->wake.notify_one();
}

void SerialQueue::sync(Task task) { runSynchronously(*this, std::move(task)); }

TaskHandle SerialQueue::after(double seconds, Task task) {
  auto call = std::make_shared<DelayedCall>(std::move(task), weak_from_this());
  TimerScheduler::instance().schedule(call, Clock::current()->now() + durationOrZero(seconds));
  return call;
}

bool SerialQueue::isCurrent() const { return Worker::current == worker_.get(); }

void SerialQueue::waitUntilIdle() {
  // Inside one of the queue's own tasks running is true, so the wait would never end.
  if (isCurrent()) return;
  std::unique_lock lock(worker_->mutex);
  ++worker_->idleWaiters;
  worker_->idle.wait(lock, [&] { return worker_->tasks.empty() && !worker_->running; });
  --worker_->idleWaiters;
}

}  // namespace platform
