#pragma once

#include <memory>
#include <mutex>

#include "platform/DispatchQueue.h"
#include "platform/Task.h"

namespace platform {

// A one-shot or repeating timer whose handler runs on a given queue (any DispatchQueue: a serial
// queue, the global queue, the main loop), on Clock::current() time. The handler never runs
// twice at once: fire dates that pass while it is still queued or running are counted and run
// after it, one by one on a virtual clock, merged into one on the system clock. Leeway is how
// late it may fire (it fires at the fire date; the value is kept for callers).
//
// The source fires only while someone holds it: dropping the last reference cancels it, as
// does cancel(), which is safe from any thread and from inside its own handler. A handler that
// reaches an object which may die first captures a weak reference (see WeakCall.h).
//
//   timer_ = platform::TimerSource::create(platform::GlobalQueue::shared());
//   timer_->setTimer(10.0, 10.0, 0.01);  // first after 10 s, then every 10 s
//   timer_->setEventHandler(platform::weakCall(weak_from_this(), &BatchCreator::check));
//   timer_->resume();
//   ...
//   ~BatchCreator() { timer_->cancel(); }
//
// Any thread.
class TimerSource : public Cancellable, public std::enable_shared_from_this<TimerSource> {
  struct Private {};

 public:
  static std::shared_ptr<TimerSource> create(std::shared_ptr<DispatchQueue> queue);
  TimerSource(Private, std::shared_ptr<DispatchQueue> queue);
  ~TimerSource() override;
  TimerSource(const TimerSource&) = delete;
  TimerSource& operator=(const TimerSource&) = delete;

  // First fire after `startAfterSeconds`, then every `intervalSeconds` (0: once). Called again
  // on a running source, it starts over from now.
  void setTimer(double startAfterSeconds, double intervalSeconds, double leewaySeconds);
  void setEventHandler(Task handler);
  // Starts it; later calls do nothing.
  void resume();
  void cancel() override;
  bool isCancelled() const override;

  double interval() const;
  double leeway() const;

 private:
  class Entry;
  friend class Entry;

  void arm();
  void onDeadline(double deadline);
  void runHandler();

  std::weak_ptr<DispatchQueue> queue_;
  std::shared_ptr<Entry> entry_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Task> handler_;
  double start_ = 0;
  double interval_ = 0;
  double leeway_ = 0;
  bool timerSet_ = false;
  bool resumed_ = false;
  bool cancelled_ = false;
  bool dispatched_ = false;  // a runHandler is queued or running
  long pending_ = 0;         // fire dates not yet handled
};

}  // namespace platform
