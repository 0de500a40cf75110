#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// The log's own serial queue: one worker thread that runs the log's file work in order, so the
// thread that logs never waits for the disk. Destruction runs what is queued, then joins.
// Any thread.
class ZORLogQueue {
 public:
  explicit ZORLogQueue(std::string label);
  ~ZORLogQueue();
  ZORLogQueue(const ZORLogQueue&) = delete;
  ZORLogQueue& operator=(const ZORLogQueue&) = delete;

  const std::string& label() const { return label_; }
  // Queues `task` and returns at once.
  void async(std::function<void()> task);
  // Runs `task` on the queue and waits for it. Never from the queue itself.
  void sync(std::function<void()> task);
  bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

 private:
  void run();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};
