/*
 * Callers put tasks into one locked deque, and a single worker takes them out in order and runs
 * each without the lock, so a task may queue more.
 */
#include "metrics/ZORLogQueue.h"

#include <future>

ZORLogQueue::ZORLogQueue(std::string label) : label_(std::move(label)) {
  worker_ = std::thread([this] { run(); });
}

ZORLogQueue::~ZORLogQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (worker_.joinable()) worker_.join();
}

void ZORLogQueue::async(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ZORLogQueue::sync(std::function<void()> task) {
  // On the worker itself the wait below would never end, so the task runs in place.
  if (isCurrent()) {
    task();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  async([&task, &done] {
    task();
    done.set_value();
  });
  finished.wait();
}

void ZORLogQueue::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Checks for tasks, not stopping_, so those still queued at destruction run first.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}
