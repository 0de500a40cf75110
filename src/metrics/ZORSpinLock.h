#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// A recursive lock for sections of a few hundred nanoseconds taken by many threads at once (the
// batch creator's, which every recording thread takes to add its entry): a waiting thread first
// spins for about as long as such a section lasts, and only then sleeps in the kernel until the
// holder lets go, so a holder that was descheduled on a busy machine does not leave the others
// burning their time slices. The thread holding it may take it again; each lock() needs its
// unlock(). Any thread; meets the Lockable requirements (std::lock_guard).
class ZORSpinLock {
 public:
  void lock();
  void unlock();

 private:
  enum : uint32_t { kFree = 0, kHeld = 1, kHeldWithSleepers = 2 };

  // kFree, kHeld, or kHeldWithSleepers when a thread may be asleep waiting for it.
  std::atomic<uint32_t> state_{kFree};
  // The holder, so that it can take the lock again.
  std::atomic<std::thread::id> owner_{};
  // Written only by the owner.
  int depth_ = 0;
};
