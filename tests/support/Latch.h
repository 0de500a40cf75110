#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

// A one-way gate between threads: wait() blocks until open() has been called. Any thread.
class Latch {
 public:
  void open() {
    std::lock_guard lock(mutex_);  // notified under the lock: a waiter may destroy the latch
    open_ = true;
    condition_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this] { return open_; });
  }
  // Waits at most `seconds`; true when the gate opened.
  bool waitFor(double seconds) {
    std::unique_lock lock(mutex_);
    return condition_.wait_for(lock, std::chrono::duration<double>(seconds),
                               [this] { return open_; });
  }
  bool isOpen() {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool open_ = false;
};

}  // namespace testsupport
