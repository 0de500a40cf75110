#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/DispatchQueue.h"
#include "platform/Task.h"
#include "platform/TimerScheduler.h"

namespace platform {

// A task that runs at most once, unless it is cancelled first: the handle of RunLoop::postAfter
// and DispatchQueue::after. At its deadline the scheduler hands it to its target queue; the task
// itself checks, as it starts, that it was not cancelled meanwhile. Any thread.
class DelayedCall : public Cancellable,
                    public ScheduledEntry,
                    public std::enable_shared_from_this<DelayedCall> {
 public:
  explicit DelayedCall(Task task, std::weak_ptr<DispatchQueue> target = {});

  void cancel() override;
  bool isCancelled() const override;

  // Runs the task here unless it was cancelled or has run already.
  void run();
  // Called once by cancel() (run loops remove the call from their timers).
  void setCancelHook(std::function<void()> hook);

  // ScheduledEntry: queues run() on the target queue.
  void fire(double deadline) override;

 private:
  enum State : int { Pending, Running, Done, Cancelled };

  std::atomic<int> state_{Pending};
  Task task_;
  std::weak_ptr<DispatchQueue> target_;
  std::mutex hookMutex_;
  std::function<void()> cancelHook_;
};

}  // namespace platform
