#pragma once

#include <functional>
#include <memory>

#include "platform/DispatchQueue.h"
#include "platform/RunLoopWaiter.h"
#include "platform/Task.h"
#include "platform/Timer.h"

namespace platform {

class VirtualClock;
struct ScheduleKey;

// The main loop: user-interface work, timers, HTTP completions and delegate calls all run here,
// one at a time, in the order they were posted. Any thread may post to it; the "main thread" is
// whichever thread runs it (run, runFor, runUntil, runPending): the process's first thread in the
// application, the test's thread in tests. Before anyone has run it, the process's first thread
// counts as its thread.
//
// Time comes from Clock::current(). With a VirtualClock installed, runFor and runUntil step the
// clock from one deadline to the next (run-loop timers, delayed calls, and the timer sources and
// delayed calls of every other queue), firing each in deadline order (same instant: the order
// they were scheduled), and before each step wait until every background queue is idle, so a
// 30 s timer test takes microseconds and sees the effects of each firing before the next.
// Work that runs for long (a capture loop, a server) belongs on a std::thread of its own, not on
// a queue: a queue task that never ends holds virtual time back (until the queues have finished
// no task for 60 s of real time; then the loop steps on without waiting, with a warning). A
// VirtualClock advanced by hand instead makes the loop's timers due for its next runPending (or
// wakes run()), and fires due timer sources of other queues on the advancing thread
// (QueueActivity::waitUntilQuiet waits for their work). The main loop lives for the whole process:
// a test leaves nothing behind on it (it cancels its timers and delayed calls, and runs what it
// posted).
//
//   auto clock = std::make_shared<platform::VirtualClock>();
//   platform::Clock::setCurrent(clock);
//   auto& loop = platform::RunLoop::main();
//   auto timer = loop.scheduleTimer(30, true, [&](platform::Timer&) { ++fired; });
//   loop.runFor(95);  // fired == 3, clock->now() == 95
//   timer->invalidate();
//
// Waiting is done by a RunLoopWaiter (a condition variable by default; a window host waits on
// its own events instead). The loop never busy-waits. Tasks that post to the loop keep their
// order; a task posted from a task runs after the tasks already queued.
class RunLoop : public DispatchQueue {
 public:
  RunLoop();
  ~RunLoop() override;
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // The process's main loop (never destroyed).
  static RunLoop& main();
  // The same loop as a shared queue, for TimerSource::create and weak captures.
  static std::shared_ptr<RunLoop> mainLoop();

  // Any thread, FIFO (same as async).
  void post(Task task);
  // Runs `task` on this loop after `seconds`; the handle cancels it (same as after).
  TaskHandle postAfter(double seconds, Task task);
  // A one-shot or repeating timer on this loop, first firing after `interval`; the block gets the
  // timer (and may invalidate it). The loop keeps the timer until it is invalidated (a one-shot
  // timer: until it has fired).
  std::shared_ptr<Timer> scheduleTimer(double interval, bool repeats,
                                       std::function<void(Timer&)> block, double tolerance = 0);

  // Runs until stop().
  void run();
  // Any thread: makes the current run, runFor or runUntil return after the task under way.
  void stop();
  // Runs for `seconds` of Clock::current() time. On a virtual clock it advances the clock step
  // by step to the end, as described above.
  void runFor(double seconds);
  // Runs until `predicate` (checked after each task or firing) becomes true or `limitSeconds`
  // have passed; true if it became true. On a virtual clock time stops where it became true.
  bool runUntil(std::function<bool()> predicate, double limitSeconds);
  // Runs the tasks queued now and the timers due now; never waits, never moves virtual time.
  void runPending();
  // Replaces the way the loop sleeps (nullptr: the default condition variable).
  void setWaiter(std::shared_ptr<RunLoopWaiter> waiter);
  // Wakes the loop if it is sleeping (any thread); a wake while it is busy is kept for its
  // next sleep.
  void wakeUp();

  // DispatchQueue
  void async(Task task) override { post(std::move(task)); }
  void sync(Task task) override;
  TaskHandle after(double seconds, Task task) override {
    return postAfter(seconds, std::move(task));
  }
  bool isCurrent() const override;
  // On the loop's thread: runs queued tasks until none is left. Elsewhere: waits until the loop
  // has run everything queued (someone must be running the loop).
  void waitUntilIdle() override;

 private:
  struct Impl;

  bool runPosts();
  bool fireOwnTimer(const ScheduleKey* exact, double now, bool isVirtual);
  void insertTimer(const std::shared_ptr<Timer>& timer, double deadline);
  void waitForWork(double limitDeadline, double now, bool isVirtual);
  // Runs posts until none is left and (when asked) every background queue is idle; false when
  // the queues stayed busy too long.
  bool pumpUntilQuiet(bool waitForQueues);
  bool runReal(double seconds, const std::function<bool()>* predicate);
  bool runVirtual(VirtualClock& clock, double seconds, const std::function<bool()>* predicate);
  void becomeCurrent();

  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
