#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

class Clock;

// A delay or interval as given by a caller, made safe to add to a time: negative and NaN values
// become 0 (infinity stays: never).
inline double durationOrZero(double seconds) { return seconds > 0 ? seconds : 0.0; }

// Order of deadlines: the time on Clock::current(), then the order in which they were scheduled,
// so that items due at the same instant run in the order they were scheduled.
struct ScheduleKey {
  double deadline = 0;
  uint64_t sequence = 0;

  bool operator<(const ScheduleKey& other) const {
    return deadline < other.deadline || (deadline == other.deadline && sequence < other.sequence);
  }
  bool operator==(const ScheduleKey& other) const {
    return deadline == other.deadline && sequence == other.sequence;
  }
};

// Something that the scheduler fires at its deadline. fire() only hands work to a queue; it must
// not block.
class ScheduledEntry {
 public:
  virtual ~ScheduledEntry() = default;
  virtual void fire(double deadline) = 0;

 private:
  friend class TimerScheduler;
  bool scheduled_ = false;  // guarded by the scheduler's mutex
  ScheduleKey key_;
};

// The deadlines of delayed calls and timer sources of every queue other than a run loop.
//
// On the system clock its own thread sleeps until the earliest deadline and fires it. On a
// VirtualClock it fires nothing by itself: time moves either through a run loop that steps it
// (RunLoop::runFor, which fires each entry in turn, see beginStepping) or through a direct
// VirtualClock::advance, after which every entry that became due fires on the advancing thread,
// in deadline order. When the program stops it (or the process exits) the thread stops: what is
// not due by then never fires. Any thread.
class TimerScheduler {
 public:
  // The process's scheduler: never destroyed; its thread runs until stop() or the process's exit.
  static TimerScheduler& instance();
  // The next number of the process-wide scheduling order (shared with run-loop timers).
  static uint64_t nextSequence();

  TimerScheduler(const TimerScheduler&) = delete;
  TimerScheduler& operator=(const TimerScheduler&) = delete;

  // (Re)schedules `entry` at `deadline` on Clock::current(). On a virtual clock an entry already
  // due fires at once on this thread (unless a run loop is stepping time). The caller must not
  // hold a lock that the entry's fire() takes.
  void schedule(const std::shared_ptr<ScheduledEntry>& entry, double deadline);
  // Removes `entry`; nothing happens when it is not scheduled.
  void unschedule(ScheduledEntry& entry);

  // The earliest deadline, if any.
  std::optional<ScheduleKey> earliest() const;
  // Fires the earliest entry if it still has `key`; true when it did.
  bool fireIfFirst(const ScheduleKey& key);
  // Fires, in order, every entry due at Clock::current()->now() (virtual clocks).
  void fireDue();

  // A run loop stepping virtual time calls these around its stepping: meanwhile nothing fires
  // on its own, so the loop decides the order of everything due.
  void beginStepping();
  void endStepping();

  // Stops firing for good, as the program ends: the thread is joined and nothing fires any more
  // (due entries, advances of a virtual clock), so that no timer starts work while objects with
  // static lifetime are being destroyed. Also run at exit; calling it again does nothing.
  void stop();

  // Makes sure direct advances of the current clock (when virtual) reach the scheduler.
  void watchCurrentClock();
  // `listener` runs after every direct advance of a watched virtual clock (run loops wake up).
  int addAdvanceListener(std::function<void()> listener);
  void removeAdvanceListener(int token);

 private:
  TimerScheduler();
  ~TimerScheduler() = delete;
  void threadMain();
  void watch(const std::shared_ptr<Clock>& clock);
  void onAdvance();

  mutable std::mutex mutex_;
  std::condition_variable condition_;
  std::map<ScheduleKey, std::shared_ptr<ScheduledEntry>> entries_;
  uint64_t generation_ = 0;
  bool stop_ = false;

  std::recursive_mutex fireMutex_;  // one firing at a time, in deadline order
  int stepping_ = 0;                // guarded by fireMutex_

  std::mutex watchMutex_;
  struct WatchedClock {
    std::weak_ptr<Clock> clock;
    const Clock* identity = nullptr;
    int token = 0;
  };
  std::vector<WatchedClock> watched_;
  std::map<int, std::function<void()>> advanceListeners_;
  int nextListenerToken_ = 1;

  std::thread thread_;
};

}  // namespace platform
