/*
 * Runs a handler on a dispatch queue when the shared TimerScheduler reports a deadline. Nothing is
 * scheduled until both setTimer and resume have been called, in either order; both go through arm,
 * which checks. A deadline reaches onDeadline through Entry; it counts the fire, schedules the
 * next one and queues runHandler unless a run is outstanding. State shared between threads sits
 * under mutex_, which is released before calls to the scheduler, the queue or the handler.
 */
#include "platform/TimerSource.h"

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"
#include "platform/TimerScheduler.h"

namespace platform {

// Holds the source weakly because the source owns its entry: a strong reference back would form a
// cycle, and the source would never be destroyed.
class TimerSource::Entry : public ScheduledEntry {
 public:
  explicit Entry(std::weak_ptr<TimerSource> source) : source_(std::move(source)) {}
  void fire(double deadline) override {
    if (auto source = source_.lock()) source->onDeadline(deadline);
  }

 private:
  std::weak_ptr<TimerSource> source_;
};

std::shared_ptr<TimerSource> TimerSource::create(std::shared_ptr<DispatchQueue> queue) {
  auto source = std::make_shared<TimerSource>(Private{}, std::move(queue));
  source->entry_ = std::make_shared<Entry>(source);
  return source;
}

TimerSource::TimerSource(Private, std::shared_ptr<DispatchQueue> queue) : queue_(queue) {
  TimerScheduler::instance();  // made first, so it outlives every source
}

TimerSource::~TimerSource() {
  if (entry_) TimerScheduler::instance().unschedule(*entry_);
}

void TimerSource::setTimer(double startAfterSeconds, double intervalSeconds, double leewaySeconds) {
  {
    std::lock_guard lock(mutex_);
    start_ = durationOrZero(startAfterSeconds);
    // A positive interval is raised to at least 0.0001 s, so 0.00001 becomes 0.0001 and cannot
    // turn into 0, which means one-shot.
    interval_ = intervalSeconds > 0 ? std::max(durationOrZero(intervalSeconds), 0.0001) : 0;
    leeway_ = durationOrZero(leewaySeconds);
    timerSet_ = true;
    pending_ = 0;
  }
  arm();
}

void TimerSource::setEventHandler(Task handler) {
  auto shared = std::make_shared<const Task>(std::move(handler));
  std::lock_guard lock(mutex_);
  handler_ = std::move(shared);
}

void TimerSource::resume() {
  {
    std::lock_guard lock(mutex_);
    if (resumed_) return;
    resumed_ = true;
  }
  arm();
}

// The start delay counts from the later of setTimer and resume: a 10 s start resumed 5 s
// afterwards fires 15 s after setTimer.
void TimerSource::arm() {
  double start;
  {
    std::lock_guard lock(mutex_);
    if (!resumed_ || !timerSet_ || cancelled_) return;
    start = start_;
  }
  // Outside the lock: on a virtual clock a source already due fires from inside schedule().
  TimerScheduler::instance().schedule(entry_, Clock::current()->now() + start);
}

void TimerSource::cancel() {
  std::shared_ptr<const Task> handler;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    pending_ = 0;
    // A handler under way keeps its own reference; the rest is released outside the lock.
    handler = std::move(handler_);
  }
  TimerScheduler::instance().unschedule(*entry_);
}

bool TimerSource::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

double TimerSource::interval() const {
  std::lock_guard lock(mutex_);
  return interval_;
}

double TimerSource::leeway() const {
  std::lock_guard lock(mutex_);
  return leeway_;
}

void TimerSource::onDeadline(double deadline) {
  std::shared_ptr<Clock> clock = Clock::current();
  bool isVirtual = clock->isVirtual();
  bool reschedule = false;
  bool dispatch = false;
  double next = 0;
  std::shared_ptr<DispatchQueue> queue;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_ || !resumed_) return;
    if (interval_ > 0) {
      next = deadline + interval_;
      double now = clock->now();
      if (!isVirtual && next <= now) {
        // Skips the missed dates but stays on the grid of the deadline: deadline 100, interval 10,
        // now 137 gives floor(3.7) + 1 = 4 steps, so 140.
        next = deadline + interval_ * (std::floor((now - deadline) / interval_) + 1);
      }
      reschedule = true;
    }
    // On real time a handler that falls behind sees one merged event, not a backlog.
    pending_ = isVirtual ? pending_ + 1 : 1;
    if (!dispatched_) {
      queue = queue_.lock();
      // With the queue gone this stays false, so a later deadline tries again.
      dispatched_ = queue != nullptr;
      dispatch = dispatched_;
    }
  }
  if (reschedule) TimerScheduler::instance().schedule(entry_, next);
  if (dispatch) queue->async([self = shared_from_this()] { self->runHandler(); });
}

void TimerSource::runHandler() {
  while (true) {
    std::shared_ptr<const Task> handler;
    {
      std::lock_guard lock(mutex_);
      // The flag is cleared under the same lock that finds nothing pending, so a deadline arriving
      // at that moment is either seen by this loop or queues a new run.
      if (cancelled_ || pending_ == 0) {
        dispatched_ = false;
        pending_ = 0;
        return;
      }
      --pending_;
      handler = handler_;
    }
    if (handler && *handler) (*handler)();
  }
}

}  // namespace platform
