/*
 * Pins down the order, timing, cancellation and wake-ups of the event loop. Most tests use a
 * virtual clock, so runFor and runUntil pass long delays at once and exact times can be compared.
 * Tests that call run() add a thread that posts, stops the loop or advances the clock, with a
 * latch where the run must already be under way. A counting waiter shows how often the loop slept
 * and with which timeouts, and two tests repeat the basics on real time.
 */
#include "platform/RunLoop.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/ConditionWaiter.h"
#include "platform/SerialQueue.h"
#include "support/Latch.h"
#include "support/VirtualTimeTest.h"

namespace platform {
namespace {

class RunLoopTest : public testsupport::VirtualTimeTest {
 protected:
  RunLoop loop_;
};

// A waiter that counts its calls and the timeouts it was given.
class CountingWaiter : public RunLoopWaiter {
 public:
  // The call is recorded before sleeping, so a wait still in progress already counts. The lock
  // covers just the vector and is released before inner.wait, otherwise a reader of timeouts would
  // be stuck for as long as the loop sleeps.
  void wait(double timeoutSeconds) override {
    waits.fetch_add(1);
    {
      std::lock_guard lock(mutex);
      timeouts.push_back(timeoutSeconds);
    }
    inner.wait(timeoutSeconds);
  }
  void wake() override {
    wakes.fetch_add(1);
    inner.wake();
  }

  ConditionWaiter inner;
  std::atomic<int> waits{0};
  std::atomic<int> wakes{0};
  std::mutex mutex;
  std::vector<double> timeouts;
};

// When "a" runs it posts "a2" behind "b" and "c", which are already queued, hence a, b, c, a2. It
// also shows that post and async feed one queue.
TEST_F(RunLoopTest, PostedTasksRunInOrderAndTasksPostedByTasksRunLater) {
  std::vector<std::string> order;
  loop_.post([&] {
    order.push_back("a");
    loop_.post([&] { order.push_back("a2"); });
  });
  loop_.post([&] { order.push_back("b"); });
  loop_.async([&] { order.push_back("c"); });
  loop_.waitUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "a2"}));
}

TEST_F(RunLoopTest, PostsFromManyThreadsKeepEachProducersOrder) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 2000;
  std::vector<std::vector<int>> seen(kProducers);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      // The tasks run in runPending on the test thread, after the producers are joined, so seen
      // needs no lock. Only the order within one producer is checked; how producers interleave is
      // left open.
      for (int i = 0; i < kPerProducer; ++i) loop_.post([&, p, i] { seen[p].push_back(i); });
    });
  }
  for (auto& producer : producers) producer.join();
  loop_.runPending();
  for (int p = 0; p < kProducers; ++p) {
    ASSERT_EQ(seen[p].size(), static_cast<size_t>(kPerProducer));
    for (int i = 0; i < kPerProducer; ++i) ASSERT_EQ(seen[p][i], i);
  }
}

// Three entries share deadline 2 and must keep their scheduling order, a timer ranking equally
// with delayed calls. The zero delay is scheduled last but runs first. runFor(4) leaves "late"
// pending, and one more second reaches its deadline of exactly 5.
TEST_F(RunLoopTest, DelayedCallsRunInDeadlineOrderThenSchedulingOrder) {
  std::vector<std::string> order;
  auto record = [&](std::string name) {
    // The name is captured by value because the parameter is gone once record returns, long before
    // the call runs.
    return [&order, name, this] { order.push_back(name + "@" + std::to_string(clock_->now())); };
  };
  loop_.postAfter(5, record("late"));
  loop_.postAfter(2, record("first"));
  loop_.postAfter(2, record("second"));
  loop_.scheduleTimer(2, false, [&](Timer&) { order.push_back("timer@2"); });
  loop_.postAfter(0, record("now"));
  loop_.runFor(4);
  EXPECT_EQ(order, (std::vector<std::string>{
                       "now@0.000000",
                       "first@2.000000",
                       "second@2.000000",
                       "timer@2",
                   }));
  EXPECT_DOUBLE_EQ(clock_->now(), 4);
  loop_.runFor(1);
  EXPECT_EQ(order.back(), "late@5.000000");
}

TEST_F(RunLoopTest, NegativeOrNanDelaysMeanNowAndInfinityMeansNever) {
  std::vector<std::string> order;
  loop_.postAfter(-5, [&] { order.push_back("negative"); });
  loop_.postAfter(std::nan(""), [&] { order.push_back("nan"); });
  TaskHandle never = loop_.postAfter(INFINITY, [&] { order.push_back("never"); });
  auto timer = loop_.scheduleTimer(std::nan(""), false, [&](Timer&) { order.push_back("timer"); });
  EXPECT_DOUBLE_EQ(timer->interval(), 0);
  loop_.runPending();
  EXPECT_EQ(order, (std::vector<std::string>{"negative", "nan", "timer"}));
  // Even a million virtual seconds must not reach the infinite deadline, so the three earlier
  // entries stay the only ones.
  loop_.runFor(1e6);
  EXPECT_EQ(order.size(), 3u);
  never->cancel();
}

TEST_F(RunLoopTest, CancelledDelayedCallNeverRuns) {
  bool ran = false;
  TaskHandle handle = loop_.postAfter(1, [&] { ran = true; });
  EXPECT_FALSE(handle->isCancelled());
  handle->cancel();
  handle->cancel();  // idempotent
  EXPECT_TRUE(handle->isCancelled());
  loop_.runFor(5);
  EXPECT_FALSE(ran);
}

TEST_F(RunLoopTest, CancelAfterRunChangesNothing) {
  int runs = 0;
  TaskHandle handle = loop_.postAfter(1, [&] { ++runs; });
  loop_.runFor(1);
  handle->cancel();
  // isCancelled tells whether the cancel won, not whether cancel was called: a call that has
  // already run keeps it false. The race test below builds on this.
  EXPECT_FALSE(handle->isCancelled());
  loop_.runFor(5);
  EXPECT_EQ(runs, 1);
}

TEST_F(RunLoopTest, DroppingTheHandleDoesNotCancel) {
  bool ran = false;
  loop_.postAfter(1, [&] { ran = true; });
  loop_.runFor(1);
  EXPECT_TRUE(ran);
}

TEST_F(RunLoopTest, CancelRacingWithRunNeverStartsATaskAfterCancelReturned) {
  constexpr int kCalls = 3000;
  std::vector<TaskHandle> handles(kCalls);
  std::vector<std::atomic<bool>> cancelReturned(kCalls);
  std::vector<std::atomic<bool>> ran(kCalls);
  std::atomic<int> violations{0};
  for (int i = 0; i < kCalls; ++i) {
    handles[i] = loop_.postAfter(0, [&, i] {
      if (cancelReturned[i].load()) violations.fetch_add(1);
      ran[i].store(true);
    });
  }
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    // Going backwards while the loop runs the calls from the front makes the two sides meet
    // somewhere in the middle, so some calls are won by each and the contested ones are hit at
    // close range.
    for (int i = kCalls - 1; i >= 0; --i) {
      handles[i]->cancel();
      // The mark is set only after a cancel that won has returned. A task that finds its mark set
      // therefore started after its own cancellation, which is the violation being counted.
      if (handles[i]->isCancelled()) cancelReturned[i].store(true);
    }
    done.store(true);
  });
  while (!done.load()) loop_.runPending();
  canceller.join();
  // Runs whatever was left when the canceller finished, so each call is decided before the
  // comparison.
  loop_.runPending();
  EXPECT_EQ(violations.load(), 0);
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_NE(ran[i].load(), handles[i]->isCancelled()) << i;  // exactly one of the two
  }
}

// Fire dates are multiples of 30 from the start, so 95 seconds hold three. The next 100 would have
// held 120, 150 and 180, but invalidation keeps the count at three.
TEST_F(RunLoopTest, RepeatingTimerKeepsItsPhaseOnVirtualTime) {
  std::vector<double> fired;
  auto timer = loop_.scheduleTimer(30, true, [&](Timer&) { fired.push_back(clock_->now()); });
  loop_.runFor(95);
  EXPECT_EQ(fired, (std::vector<double>{30, 60, 90}));
  EXPECT_DOUBLE_EQ(clock_->now(), 95);
  EXPECT_TRUE(timer->isValid());
  timer->invalidate();
  EXPECT_FALSE(timer->isValid());
  loop_.runFor(100);
  EXPECT_EQ(fired.size(), 3u);
}

TEST_F(RunLoopTest, OneShotTimerFiresOnceAndBecomesInvalid) {
  int fired = 0;
  auto timer = loop_.scheduleTimer(2, false, [&](Timer&) { ++fired; });
  loop_.runFor(10);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, TimerMayInvalidateItselfFromItsBlock) {
  int fired = 0;
  loop_.scheduleTimer(1, true, [&](Timer& timer) {
    if (++fired == 2) timer.invalidate();
  });
  loop_.runFor(10);
  EXPECT_EQ(fired, 2);
}

// After token.reset() the block owns the last reference, so the weak pointer expires exactly when
// the block is destroyed. That must happen inside invalidate(), although the test still holds the
// timer.
TEST_F(RunLoopTest, TimerReleasesItsBlockWhenInvalidated) {
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> weak = token;
  auto timer = loop_.scheduleTimer(1, true, [token](Timer&) {});
  token.reset();
  EXPECT_FALSE(weak.expired());
  timer->invalidate();
  EXPECT_TRUE(weak.expired());
}

TEST_F(RunLoopTest, LoopKeepsAValidTimerThatNobodyHolds) {
  int fired = 0;
  loop_.scheduleTimer(1, true, [&](Timer&) { ++fired; });
  loop_.runFor(3);
  EXPECT_EQ(fired, 3);
}

// The manual call comes at 3 and the scheduled one still at 10. Had fire() restarted the interval,
// the next date would be 13, outside this run.
TEST_F(RunLoopTest, FireCallsTheBlockAtOnceWithoutChangingTheSchedule) {
  std::vector<double> fired;
  auto timer = loop_.scheduleTimer(10, true, [&](Timer&) { fired.push_back(clock_->now()); });
  clock_->advance(3);
  timer->fire();
  loop_.runFor(7);
  EXPECT_EQ(fired, (std::vector<double>{3, 10}));
  timer->invalidate();
}

TEST_F(RunLoopTest, ToleranceIsKeptAndNeverMakesATimerEarlyOrDrift) {
  std::vector<double> fired;
  auto timer = loop_.scheduleTimer(
      30, true, [&](Timer&) { fired.push_back(clock_->now()); }, 3);
  EXPECT_DOUBLE_EQ(timer->tolerance(), 3);
  // A negative tolerance is stored as 0, so it has to be set back to 3 before the timing checks.
  timer->setTolerance(-1);
  EXPECT_DOUBLE_EQ(timer->tolerance(), 0);
  timer->setTolerance(3);
  loop_.runFor(29.999);
  EXPECT_TRUE(fired.empty());
  loop_.runFor(60.001);
  ASSERT_EQ(fired.size(), 3u);
  // Each fire is compared with its own date, 30, 60 or 90, and not with the previous fire. One
  // late fire may thus not push the following ones back: the second must fall between 60 and 63
  // wherever the first came.
  for (size_t i = 0; i < fired.size(); ++i) {
    double due = 30.0 * static_cast<double>(i + 1);
    EXPECT_GE(fired[i], due);
    EXPECT_LE(fired[i], due + timer->tolerance());
  }
  timer->invalidate();
}

TEST_F(RunLoopTest, DirectAdvanceMakesTimersDueForRunPending) {
  int fired = 0;
  auto timer = loop_.scheduleTimer(30, true, [&](Timer&) { ++fired; });
  // One jump passes the dates 30, 60 and 90 while 120 is still ahead, so missed fires are made up
  // for one by one and not merged.
  clock_->advance(95);
  loop_.runPending();
  EXPECT_EQ(fired, 3);  // one call per fire date that passed
  timer->invalidate();
}

// The end is inclusive: a call due at exactly 10 runs, one due at 10.5 does not, and the clock
// rests at 10 without moving on to the next deadline.
TEST_F(RunLoopTest, RunForStopsAtItsEnd) {
  bool early = false;
  bool late = false;
  loop_.postAfter(10, [&] { early = true; });
  loop_.postAfter(10.5, [&] { late = true; });
  loop_.runFor(10);
  EXPECT_TRUE(early);
  EXPECT_FALSE(late);
  EXPECT_DOUBLE_EQ(clock_->now(), 10);
}

// The predicate has to be checked between deadlines: the call at 7 makes it true, so time must not
// go on to 8, where the other call would fail the test.
TEST_F(RunLoopTest, RunUntilStopsWhenThePredicateHolds) {
  bool flag = false;
  loop_.postAfter(7, [&] { flag = true; });
  loop_.postAfter(8, [] { FAIL() << "ran past the predicate"; });
  EXPECT_TRUE(loop_.runUntil([&] { return flag; }, 10));
  EXPECT_DOUBLE_EQ(clock_->now(), 7);
}

// With nothing scheduled, virtual time still moves to the limit, so a false result always comes
// with the full 12 seconds spent here.
TEST_F(RunLoopTest, RunUntilGivesUpAtItsLimit) {
  EXPECT_FALSE(loop_.runUntil([] { return false; }, 12));
  EXPECT_DOUBLE_EQ(clock_->now(), 12);
}

TEST_F(RunLoopTest, RunUntilWithAPredicateAlreadyTrueMovesNoTime) {
  bool ran = false;
  loop_.postAfter(1, [&] { ran = true; });
  EXPECT_TRUE(loop_.runUntil([] { return true; }, 5));
  EXPECT_DOUBLE_EQ(clock_->now(), 0);
  EXPECT_FALSE(ran);
}

TEST_F(RunLoopTest, RunUntilSeesWorkFinishedOnAnotherQueue) {
  auto queue = SerialQueue::create("worker");
  std::atomic<bool> done{false};
  // The flag goes from the loop to the worker and back to the loop, all at time 3. The loop has to
  // wait for the worker before moving time on; if it jumped ahead while the worker was busy, the
  // clock would show more than 3.
  loop_.postAfter(3, [&] { queue->async([&] { loop_.post([&] { done.store(true); }); }); });
  EXPECT_TRUE(loop_.runUntil([&] { return done.load(); }, 60));
  EXPECT_DOUBLE_EQ(clock_->now(), 3);
}

// The stopping task completes, the third stays queued, and a later runPending picks it up, so a
// stop does not outlast the run it ended.
TEST_F(RunLoopTest, StopFromATaskEndsRunAndKeepsTheRest) {
  std::vector<int> order;
  loop_.post([&] { order.push_back(1); });
  loop_.post([&] {
    order.push_back(2);
    loop_.stop();
  });
  loop_.post([&] { order.push_back(3); });
  loop_.run();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  loop_.runPending();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(RunLoopTest, StopFromAnotherThreadWakesASleepingLoop) {
  auto waiter = std::make_shared<CountingWaiter>();
  loop_.setWaiter(waiter);
  testsupport::Latch running;
  // Opened from a task, so the stop arrives while run() is active and has nothing else queued. The
  // test passes by returning; a lost wake-up would hang it.
  loop_.post([&] { running.open(); });
  std::thread stopper([&] {
    running.wait();
    loop_.stop();
  });
  loop_.run();
  stopper.join();
  SUCCEED();
}

TEST_F(RunLoopTest, SleepingLoopIsWokenByPostsAndDoesNotSpin) {
  auto waiter = std::make_shared<CountingWaiter>();
  loop_.setWaiter(waiter);
  std::atomic<int> ran{0};
  std::thread producer([&] {
    for (int i = 0; i < 20; ++i) {
      testsupport::Latch done;
      loop_.post([&] {
        ran.fetch_add(1);
        done.open();
      });
      // Waiting for each task before posting the next keeps posts from piling up, so the loop runs
      // dry and may sleep 20 times. The bound of 25 leaves a little room for extra wake-ups.
      done.wait();
    }
    loop_.stop();
  });
  loop_.run();
  producer.join();
  EXPECT_EQ(ran.load(), 20);
  EXPECT_LE(waiter->waits.load(), 25);  // about one sleep per post, never a spin
  std::lock_guard lock(waiter->mutex);
  for (double timeout : waiter->timeouts) EXPECT_LT(timeout, 0);  // virtual time: wait for wakes
}

TEST_F(RunLoopTest, RunOnVirtualTimeFiresTimersWhenAnotherThreadAdvancesTheClock) {
  std::vector<double> fired;
  loop_.scheduleTimer(5, false, [&](Timer&) {
    fired.push_back(clock_->now());
    loop_.stop();
  });
  testsupport::Latch running;
  loop_.post([&] { running.open(); });
  std::thread advancer([&] {
    running.wait();
    // run() does not move virtual time by itself, so this advance is what makes the timer due, and
    // it has to wake the loop. The latch holds it back until run() has started.
    clock_->advance(5);
  });
  loop_.run();
  advancer.join();
  EXPECT_EQ(fired, (std::vector<double>{5}));
}

// From another thread, sync blocks until the loop has run the task, so the caller can stop the
// loop only afterwards. From the loop's own thread a queued task would wait for itself forever, so
// it must run in place.
TEST_F(RunLoopTest, SyncRunsOnTheLoopThreadAndInlineFromIt) {
  std::thread::id loopThread = std::this_thread::get_id();
  std::thread::id ranOn;
  std::atomic<bool> finished{false};
  std::thread caller([&] {
    EXPECT_FALSE(loop_.isCurrent());
    loop_.sync([&] { ranOn = std::this_thread::get_id(); });
    finished.store(true);
    loop_.stop();
  });
  loop_.run();
  caller.join();
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(ranOn, loopThread);
  EXPECT_TRUE(loop_.isCurrent());
  bool inline_ = false;
  loop_.sync([&] { inline_ = true; });
  EXPECT_TRUE(inline_);
}

TEST_F(RunLoopTest, WaitUntilIdleFromAnotherThreadReturnsOnceTheLoopHasRunEverything) {
  std::atomic<int> ran{0};
  for (int i = 0; i < 100; ++i) loop_.post([&] { ran.fetch_add(1); });
  std::atomic<bool> idle{false};
  std::thread waiter([&] {
    loop_.waitUntilIdle();
    // The count is read right after waitUntilIdle returns, before the stop, so a return that came
    // too early is stored as false.
    idle.store(ran.load() == 100);
    loop_.stop();
  });
  loop_.run();
  waiter.join();
  EXPECT_TRUE(idle.load());
}

TEST(RunLoopRealClockTest, DelayedCallRunsOnRealTime) {
  RunLoop loop;
  bool ran = false;
  loop.postAfter(0.001, [&] { ran = true; });
  // The 30 seconds are a ceiling for slow machines: runUntil returns as soon as the predicate
  // holds, after about a millisecond.
  EXPECT_TRUE(loop.runUntil([&] { return ran; }, 30));
}

TEST(RunLoopRealClockTest, RealTimeWaitIsBoundedByTheNextDeadline) {
  RunLoop loop;
  auto waiter = std::make_shared<CountingWaiter>();
  loop.setWaiter(waiter);
  bool ran = false;
  loop.postAfter(0.002, [&] { ran = true; });
  loop.runFor(0.01);
  EXPECT_TRUE(ran);
  std::lock_guard lock(waiter->mutex);
  ASSERT_FALSE(waiter->timeouts.empty());
  // On real time each sleep needs a limit: none may be negative, as on virtual time, nor longer
  // than the whole run of 0.01 seconds.
  for (double timeout : waiter->timeouts) {
    EXPECT_GE(timeout, 0);
    EXPECT_LE(timeout, 0.01);
  }
}

TEST(RunLoopMainTest, MainLoopIsOneSharedLoopRunByTheTestThread) {
  EXPECT_EQ(&RunLoop::main(), RunLoop::mainLoop().get());
  bool ran = false;
  RunLoop::main().post([&] { ran = true; });
  RunLoop::main().runPending();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(RunLoop::main().isCurrent());
}

}  // namespace
}  // namespace platform
