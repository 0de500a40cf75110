#include "metrics/ZORSpinLock.h"

namespace {

// Tells the processor this is a spin-wait loop.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Pauses before a waiter goes to sleep: a few microseconds, several times the section the lock
// guards.
constexpr int kSpins = 200;

}  // namespace

void ZORSpinLock::lock() {
  const std::thread::id self = std::this_thread::get_id();
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return;
  }
  uint32_t seen = kFree;
  if (!state_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
    bool taken = false;
    for (int spin = 0; spin < kSpins && !taken; ++spin) {
      cpuRelax();
      seen = state_.load(std::memory_order_relaxed);
      if (seen == kFree) {
        taken = state_.compare_exchange_weak(seen, kHeld, std::memory_order_acquire,
                                             std::memory_order_relaxed);
      }
    }
    if (!taken) {
      // From here on the lock is marked as having sleepers, so its holder wakes one on unlock.
      while (state_.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree) {
        state_.wait(kHeldWithSleepers, std::memory_order_relaxed);
      }
    }
  }
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
}

void ZORSpinLock::unlock() {
  if (--depth_ > 0) return;
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  if (state_.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) state_.notify_one();
}
