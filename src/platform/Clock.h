#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

// The source of time for timers, durations and time stamps. One clock is current for the whole
// process: the system clock normally, a VirtualClock in tests, so that a 30 s timer test takes
// microseconds. Any thread.
//
//   auto clock = std::make_shared<VirtualClock>();
//   Clock::setCurrent(clock);        // before the objects under test are made
//   clock->advance(30.0);            // timers due within 30 s become due
class Clock {
 public:
  virtual ~Clock() = default;

  // Seconds on a monotonic time line, for timers and durations.
  virtual double now() const = 0;
  // Milliseconds since 1970-01-01 UTC.
  virtual int64_t wallMillis() const = 0;
  // True for a clock that moves only when told to.
  virtual bool isVirtual() const { return false; }

  static std::shared_ptr<Clock> current();
  // Installs `clock` (nullptr restores the system clock).
  static void setCurrent(std::shared_ptr<Clock> clock);
};

// Real time: steady clock for now(), system clock for wallMillis().
class SystemClock : public Clock {
 public:
  double now() const override;
  int64_t wallMillis() const override;
};

// Time that moves only through advance(). Any thread.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(int64_t startWallMillis = 1'700'000'000'000);

  double now() const override;
  int64_t wallMillis() const override;
  bool isVirtual() const override { return true; }

  // Moves monotonic and wall time forward by `seconds` (>= 0), then tells the listeners.
  void advance(double seconds);
  // Moves monotonic and wall time forward to exactly `time` (nothing when it is not later), then
  // tells the listeners; run loops step to each deadline with it.
  void advanceTo(double time);
  // Moves wall time only (monotonic time never goes back).
  void setWallMillis(int64_t millis);

  // Listeners run on the advancing thread after each advance; used by timer schedulers.
  int addAdvanceListener(std::function<void()> listener);
  void removeAdvanceListener(int token);

 private:
  mutable std::mutex mutex_;
  double now_ = 0;
  int64_t wallOffsetMillis_ = 0;
  int64_t startWallMillis_;
  std::map<int, std::function<void()>> listeners_;
  int nextToken_ = 1;
};

// Wall time of the current clock in milliseconds since 1970.
inline int64_t nowMillis() { return Clock::current()->wallMillis(); }
// Monotonic time of the current clock in seconds.
inline double nowSeconds() { return Clock::current()->now(); }

}  // namespace platform
