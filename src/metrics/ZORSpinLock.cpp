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

constexpr int kSpinsBeforeYield = 4096;

}  // namespace

void ZORSpinLock::lock() {
  const std::thread::id self = std::this_thread::get_id();
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++depth_;
    return;
  }
  for (int attempt = 0;; ++attempt) {
    std::thread::id none;
    if (owner_.load(std::memory_order_relaxed) == none &&
        owner_.compare_exchange_weak(none, self, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
      depth_ = 1;
      return;
    }
    if (attempt < kSpinsBeforeYield) {
      cpuRelax();
    } else {
      std::this_thread::yield();
      attempt = 0;
    }
  }
}

void ZORSpinLock::unlock() {
  if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_release);
}
