/*
 * run() posts a wrapped task and sleeps on a condition variable that both the finished task and
 * close() signal.
 */
#include "platform/SyncGate.h"

#include <utility>

namespace platform {

SyncGate::SyncGate(std::shared_ptr<DispatchQueue> queue) : queue_(std::move(queue)) {}

SyncGate::~SyncGate() { close(); }

bool SyncGate::run(Task task) {
  if (isClosed()) return false;
  if (queue_->isCurrent()) {
    task();
    return true;
  }
  auto done = std::make_shared<bool>(false);  // guarded by the state's mutex
  // Captures the shared state rather than the gate, which may be destroyed before the queue gets
  // here.
  queue_->async([state = state_, done, task = std::move(task)] {
    {
      std::lock_guard lock(state->mutex);
      if (state->closed) return;
    }
    // Runs unlocked, so close() can release the waiting thread while the task is still under way.
    task();
    std::lock_guard lock(state->mutex);
    *done = true;
    state->changed.notify_all();
  });
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return *done || state_->closed; });
  return *done;
}

void SyncGate::close() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->changed.notify_all();
}

bool SyncGate::isClosed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

}  // namespace platform
