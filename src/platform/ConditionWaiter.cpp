/*
 * Blocks one thread until another wakes it or a timeout passes. Both sides share one flag under
 * the mutex, so a wake that comes before the wait is kept and ends the next wait at once. Several
 * wakes before a wait count as one.
 */
#include "platform/ConditionWaiter.h"

#include <algorithm>
#include <chrono>

namespace platform {
namespace {

// A day is 8.64e13 nanoseconds, which fits a 64-bit count; a huge double would overflow it.
constexpr double kLongestWaitSeconds = 86400;  // the caller loops; keeps the conversion in range

}  // namespace

// Negative waits without limit, and zero (or NaN, which fails both tests) does not block. Each
// path clears the flag, so even a zero wait uses up a pending wake.
void ConditionWaiter::wait(double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  if (timeoutSeconds < 0) {
    condition_.wait(lock, [this] { return woken_; });
  } else if (timeoutSeconds > 0) {
    double bounded = std::min(timeoutSeconds, kLongestWaitSeconds);
    condition_.wait_for(lock, std::chrono::duration<double>(bounded), [this] { return woken_; });
  }
  woken_ = false;
}

void ConditionWaiter::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  condition_.notify_one();
}

}  // namespace platform
