#pragma once

#include <atomic>
#include <thread>

// A recursive lock for sections of a few hundred nanoseconds taken by many threads at once (the
// batch creator's, which every recording thread takes to add its entry): a waiting thread spins
// instead of sleeping in the kernel, and gives up its time slice only when the holder seems to
// have been descheduled. The thread holding it may take it again; each lock() needs its unlock().
// Any thread; meets the Lockable requirements (std::lock_guard).
class ZORSpinLock {
 public:
  void lock();
  void unlock();

 private:
  std::atomic<std::thread::id> owner_{};
  // Written only by the owner.
  int depth_ = 0;
};
