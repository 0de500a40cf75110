#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/RunLoopWaiter.h"

namespace platform {

// The default RunLoopWaiter: a condition variable with a sticky wake flag. Any thread.
class ConditionWaiter : public RunLoopWaiter {
 public:
  void wait(double timeoutSeconds) override;
  void wake() override;

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool woken_ = false;
};

}  // namespace platform
