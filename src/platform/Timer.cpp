/*
 * The mutex guards the timer's state, but the block and the unschedule callback are called outside
 * it, so either may call back into the timer.
 */
#include "platform/Timer.h"

#include <algorithm>

#include "platform/TimerScheduler.h"

namespace platform {

// A repeating interval of 0, a negative one or NaN becomes 0.0001 seconds, so successive fire
// dates differ; a one-shot timer keeps 0.
Timer::Timer(double interval, bool repeats, std::function<void(Timer&)> block, double tolerance)
    : interval_(std::max(durationOrZero(interval), repeats ? 0.0001 : 0.0)),
      repeats_(repeats),
      block_(std::move(block)),
      tolerance_(durationOrZero(tolerance)) {}

void Timer::invalidate() {
  std::function<void(Timer&)> block;
  std::function<void()> unschedule;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    valid_ = false;
    block = std::move(block_);
    unschedule = std::move(unschedule_);
  }
  if (unschedule) unschedule();
  // `block` (and what it holds) is released here, outside the lock.
}

bool Timer::isValid() const {
  std::lock_guard lock(mutex_);
  return valid_;
}

void Timer::fire() {
  std::function<void(Timer&)> block;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    // Works on a copy: the block may invalidate its own timer, which empties block_ while the call
    // is still running.
    block = block_;
  }
  if (block) block(*this);
  if (!repeats_) invalidate();
}

double Timer::tolerance() const {
  std::lock_guard lock(mutex_);
  return tolerance_;
}

void Timer::setTolerance(double seconds) {
  std::lock_guard lock(mutex_);
  tolerance_ = durationOrZero(seconds);
}

bool Timer::setUnschedule(std::function<void()> unschedule) {
  std::lock_guard lock(mutex_);
  if (!valid_) return false;
  unschedule_ = std::move(unschedule);
  return true;
}

}  // namespace platform
