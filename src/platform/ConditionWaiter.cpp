#include "platform/ConditionWaiter.h"

#include <chrono>

namespace platform {

void ConditionWaiter::wait(double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  if (timeoutSeconds < 0) {
    condition_.wait(lock, [this] { return woken_; });
  } else if (timeoutSeconds > 0) {
    condition_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                        [this] { return woken_; });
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
