/*
 * Runs a task once at most, with cancel() and run() racing for it through one atomic state.
 * Whichever moves the state out of Pending owns task_ and may touch it without a lock; the loser
 * returns. fire() only queues run() on the target, so a cancel still wins until the task starts.
 */
#include "platform/DelayedCall.h"

namespace platform {

DelayedCall::DelayedCall(Task task, std::weak_ptr<DispatchQueue> target)
    : task_(std::move(task)), target_(std::move(target)) {}

void DelayedCall::cancel() {
  int expected = Pending;
  if (!state_.compare_exchange_strong(expected, Cancelled, std::memory_order_acq_rel)) return;
  task_ = nullptr;  // only the winner of the state change touches the task
  // Moved out under the lock but called after it, so the hook may take other locks or call back
  // into this object.
  std::function<void()> hook;
  {
    std::lock_guard lock(hookMutex_);
    hook = std::move(cancelHook_);
  }
  if (hook) {
    hook();
  } else {
    // With no hook set, the call is taken off the shared timer scheduler instead.
    TimerScheduler::instance().unschedule(*this);
  }
}

bool DelayedCall::isCancelled() const {
  return state_.load(std::memory_order_acquire) == Cancelled;
}

void DelayedCall::run() {
  int expected = Pending;
  if (!state_.compare_exchange_strong(expected, Running, std::memory_order_acq_rel)) return;
  // Moved to a local, so what the task captured is freed when run() returns and not when the last
  // handle goes.
  Task task = std::move(task_);
  {
    std::lock_guard lock(hookMutex_);
    cancelHook_ = nullptr;
  }
  if (task) task();
  state_.store(Done, std::memory_order_release);
}

void DelayedCall::setCancelHook(std::function<void()> hook) {
  std::lock_guard lock(hookMutex_);
  cancelHook_ = std::move(hook);
}

// A target that is gone or was never set drops the call, and the state stays Pending. The queued
// closure holds a shared_ptr, so the object must itself be owned by one.
void DelayedCall::fire(double /*deadline*/) {
  if (state_.load(std::memory_order_acquire) != Pending) return;
  std::shared_ptr<DispatchQueue> queue = target_.lock();
  if (!queue) return;
  queue->async([self = shared_from_this()] { self->run(); });
}

}  // namespace platform
