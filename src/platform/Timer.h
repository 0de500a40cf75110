#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace platform {

// A one-shot or repeating timer of a run loop (RunLoop::scheduleTimer). The loop keeps a valid
// timer alive and calls its block on the loop's thread at each fire date; invalidate() stops it
// and lets go of the block. A repeating timer keeps its phase: fire dates are start + n *
// interval, whatever the delay of each run. Tolerance is how late the loop may fire it (the
// loop fires at the fire date; the value is kept for callers). Any thread.
class Timer {
 public:
  Timer(double interval, bool repeats, std::function<void(Timer&)> block, double tolerance = 0);

  // Stops the timer: its block is not called again (a call under way finishes).
  void invalidate();
  bool isValid() const;
  // Calls the block now, on this thread; a one-shot timer is invalidated afterwards. The
  // schedule of a repeating timer does not change.
  void fire();

  double interval() const { return interval_; }
  bool repeats() const { return repeats_; }
  double tolerance() const;
  void setTolerance(double seconds);

 private:
  friend class RunLoop;

  // The loop sets this when it schedules the timer, to remove it on invalidate(); false (and
  // nothing kept) when the timer is no longer valid.
  bool setUnschedule(std::function<void()> unschedule);

  const double interval_;
  const bool repeats_;
  mutable std::mutex mutex_;
  std::function<void(Timer&)> block_;
  double tolerance_ = 0;
  bool valid_ = true;
  std::function<void()> unschedule_;
};

}  // namespace platform
