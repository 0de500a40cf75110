/*
 * Totals overlapping runs by adding the time since the last update, times the runs in progress,
 * before a start or stop changes that number.
 */
#include "metrics/ZORAggregatingTimer.h"

#include "metrics/ZORUtils.h"

void ZORAggregatingTimer::accumulate(int64_t now) {
  // Wrapping arithmetic: an absurd clock jump must not be undefined behaviour.
  uint64_t elapsed = static_cast<uint64_t>(now) - static_cast<uint64_t>(lastUpdatedTime_);
  // Two runs in progress over 50 ms add 100 ms.
  uint64_t product = elapsed * static_cast<uint64_t>(numRunningTimers_);
  totalElapsedTime_ += static_cast<double>(static_cast<int64_t>(product));
  lastUpdatedTime_ = now;
}

void ZORAggregatingTimer::startTimer() {
  int64_t now = ZORUtils::currentTimeMillis();
  if (numRunningTimers_ >= 1) {
    accumulate(now);
  }
  // From idle, just the stamp moves, so the gap between runs is not counted.
  lastUpdatedTime_ = now;
  numRunningTimers_ += 1;
}

void ZORAggregatingTimer::stopTimer() {
  int64_t now = ZORUtils::currentTimeMillis();
  if (numRunningTimers_ < 1) return;
  accumulate(now);
  numRunningTimers_ -= 1;
  totalSamplesCount_ += 1;
}

void ZORAggregatingTimer::addTimeWithValue(double value, int64_t samples) {
  totalElapsedTime_ += value;
  totalSamplesCount_ += samples;
}
