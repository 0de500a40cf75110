#pragma once

namespace platform {

// How a run loop sleeps when it has nothing to do. The default waits on a condition variable; a
// window host replaces it (RunLoop::setWaiter) to wait on its own event queue, and any thread
// wakes it (a post, the network thread, a timer on another queue).
//
// wake() must be sticky: a wake() that arrives before wait() makes the next wait() return at once.
class RunLoopWaiter {
 public:
  virtual ~RunLoopWaiter() = default;
  // Sleeps for at most `timeoutSeconds` of real time (< 0: until woken); returns early on wake().
  // Only the loop's thread calls it.
  virtual void wait(double timeoutSeconds) = 0;
  // Any thread.
  virtual void wake() = 0;
};

}  // namespace platform
