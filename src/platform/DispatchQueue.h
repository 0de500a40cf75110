#pragma once

#include "platform/Task.h"

namespace platform {

// What every queue offers: the main run loop, serial queues and the global concurrent queue.
// Every method may be called from any thread.
class DispatchQueue {
 public:
  virtual ~DispatchQueue() = default;

  // Queues `task` and returns at once. Serial queues run tasks in the order they were queued.
  virtual void async(Task task) = 0;
  // Runs `task` on this queue and waits until it has run. Called from the queue itself, the task
  // runs at once in place (never a deadlock). The main loop never waits for a background queue.
  virtual void sync(Task task) = 0;
  // Queues `task` once `seconds` have passed on Clock::current(); the handle cancels it.
  virtual TaskHandle after(double seconds, Task task) = 0;
  // True when called from a task of this queue.
  virtual bool isCurrent() const = 0;
  // For tests: returns once nothing is queued or running (delayed calls not yet due do not count).
  // Called from the queue itself it returns at once.
  virtual void waitUntilIdle() = 0;
};

// The common form of sync(): runs `task` in place when called from `queue` itself, otherwise
// queues it with async() and waits until it has run.
void runSynchronously(DispatchQueue& queue, Task task);

}  // namespace platform
