#include "platform/TimerSource.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/GlobalQueue.h"
#include "platform/OperationQueue.h"
#include "platform/QueueActivity.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "support/Latch.h"
#include "support/VirtualTimeTest.h"

namespace platform {
namespace {

// Records the virtual time of each handler call, from any thread.
class FireLog {
 public:
  explicit FireLog(std::shared_ptr<VirtualClock> clock) : clock_(std::move(clock)) {}
  Task recorder() {
    return [this] {
      std::lock_guard lock(mutex_);
      times_.push_back(clock_->now());
    };
  }
  std::vector<double> times() {
    std::lock_guard lock(mutex_);
    return times_;
  }

 private:
  std::shared_ptr<VirtualClock> clock_;
  std::mutex mutex_;
  std::vector<double> times_;
};

class TimerSourceTest : public testsupport::VirtualTimeTest {
 protected:
  std::shared_ptr<TimerSource> makeSource(std::shared_ptr<DispatchQueue> queue, double start,
                                          double interval, Task handler) {
    auto source = TimerSource::create(std::move(queue));
    source->setTimer(start, interval, 0.01);
    source->setEventHandler(std::move(handler));
    source->resume();
    return source;
  }

  FireLog log_{clock_};
};

TEST_F(TimerSourceTest, RepeatingSourceOnTheGlobalQueueRunsOnVirtualTime) {
  auto source = makeSource(GlobalQueue::shared(), 30, 30, log_.recorder());
  RunLoop::main().runFor(95);
  EXPECT_EQ(log_.times(), (std::vector<double>{30, 60, 90}));
  source->cancel();
  RunLoop::main().runFor(100);
  EXPECT_EQ(log_.times().size(), 3u);
}

TEST_F(TimerSourceTest, OneShotSourceFiresOnce) {
  auto queue = SerialQueue::create("timers");
  auto source = makeSource(queue, 5, 0, log_.recorder());
  RunLoop::main().runFor(60);
  EXPECT_EQ(log_.times(), (std::vector<double>{5}));
  EXPECT_DOUBLE_EQ(source->interval(), 0);
  EXPECT_DOUBLE_EQ(source->leeway(), 0.01);
}

TEST_F(TimerSourceTest, SourceOnTheMainLoopRunsOnTheLoopThread) {
  std::vector<bool> onLoop;
  auto source =
      makeSource(RunLoop::mainLoop(), 1, 1, [&] { onLoop.push_back(RunLoop::main().isCurrent()); });
  RunLoop::main().runFor(3);
  EXPECT_EQ(onLoop, (std::vector<bool>{true, true, true}));
  source->cancel();
}

TEST_F(TimerSourceTest, EverythingDueAtOneInstantRunsInSchedulingOrderAcrossQueues) {
  auto queue = SerialQueue::create("storage");
  std::mutex mutex;
  std::vector<std::string> order;
  auto record = [&](std::string name) {
    return [&, name] {
      std::lock_guard lock(mutex);
      order.push_back(name);
    };
  };
  RunLoop& loop = RunLoop::main();
  loop.postAfter(10, record("loop 1"));
  auto global = makeSource(GlobalQueue::shared(), 10, 0, record("global source"));
  queue->after(10, record("serial after"));
  auto timer = loop.scheduleTimer(10, false, [&](Timer&) { record("loop timer")(); });
  auto serial = makeSource(queue, 10, 0, record("serial source"));
  loop.postAfter(9, record("loop at 9"));
  loop.runFor(10);
  EXPECT_EQ(order, (std::vector<std::string>{"loop at 9", "loop 1", "global source", "serial after",
                                             "loop timer", "serial source"}));
}

TEST_F(TimerSourceTest, WorkStartedByAFiringFinishesBeforeTimeMovesOn) {
  // global timer -> operation queue -> serial queue -> main loop, all inside one step
  OperationQueue operations("pipeline");
  auto queue = SerialQueue::create("storage");
  std::vector<double> arrived;
  auto source = makeSource(GlobalQueue::shared(), 10, 10, [&] {
    double firedAt = clock_->now();
    operations.addOperation([&, firedAt] {
      queue->async(
          [&, firedAt] { RunLoop::main().post([&, firedAt] { arrived.push_back(firedAt); }); });
    });
  });
  std::vector<size_t> seenAtLoopTimer;
  auto timer = RunLoop::main().scheduleTimer(
      10, true, [&](Timer&) { seenAtLoopTimer.push_back(arrived.size()); });
  RunLoop::main().runFor(30);
  EXPECT_EQ(arrived, (std::vector<double>{10, 20, 30}));
  EXPECT_EQ(seenAtLoopTimer, (std::vector<size_t>{1, 2, 3}));
  source->cancel();
  timer->invalidate();
}

TEST_F(TimerSourceTest, DirectAdvanceFiresDueSourcesWithoutARunLoop) {
  auto queue = SerialQueue::create("timers");
  auto source = makeSource(queue, 30, 30, log_.recorder());
  clock_->advance(29);
  queue->waitUntilIdle();
  EXPECT_TRUE(log_.times().empty());
  clock_->advance(66);
  queue->waitUntilIdle();
  EXPECT_EQ(log_.times().size(), 3u);  // one call per fire date that passed
  source->cancel();
}

TEST_F(TimerSourceTest, DirectAdvanceThenWaitUntilQuietSeesEverythingItStarted) {
  OperationQueue operations("pipeline");
  std::atomic<int> enqueued{0};
  auto source = makeSource(GlobalQueue::shared(), 10, 10, [&] {
    operations.addOperation([&] { enqueued.fetch_add(1); }, OperationPriority::High);
  });
  clock_->advance(60);
  QueueActivity::waitUntilQuiet();
  EXPECT_EQ(enqueued.load(), 6);
  EXPECT_TRUE(QueueActivity::quiet());
  source->cancel();
}

TEST_F(TimerSourceTest, SourceIsNotStartedBeforeResume) {
  auto source = TimerSource::create(GlobalQueue::shared());
  source->setTimer(1, 1, 0);
  source->setEventHandler(log_.recorder());
  RunLoop::main().runFor(5);
  EXPECT_TRUE(log_.times().empty());
  source->resume();
  source->resume();  // once is enough
  RunLoop::main().runFor(2);
  EXPECT_EQ(log_.times(), (std::vector<double>{6, 7}));
  source->cancel();
}

TEST_F(TimerSourceTest, SetTimerAgainStartsOverFromNow) {
  auto source = makeSource(GlobalQueue::shared(), 10, 10, log_.recorder());
  RunLoop::main().runFor(15);
  source->setTimer(1, 0, 0);
  RunLoop::main().runFor(20);
  EXPECT_EQ(log_.times(), (std::vector<double>{10, 16}));
}

TEST_F(TimerSourceTest, CancelFromInsideItsHandlerStopsIt) {
  std::shared_ptr<TimerSource> source = TimerSource::create(GlobalQueue::shared());
  std::atomic<int> calls{0};
  source->setTimer(1, 1, 0);
  source->setEventHandler([&] {
    if (calls.fetch_add(1) + 1 == 2) source->cancel();
  });
  source->resume();
  RunLoop::main().runFor(10);
  EXPECT_EQ(calls.load(), 2);
  EXPECT_TRUE(source->isCancelled());
}

TEST_F(TimerSourceTest, CancelWhileTheHandlerRunsOnAnotherThread) {
  testsupport::Latch entered;
  testsupport::Latch release;
  std::atomic<int> calls{0};
  auto queue = SerialQueue::create("timers");
  auto source = makeSource(queue, 1, 1, [&] {
    if (calls.fetch_add(1) == 0) {
      entered.open();
      release.wait();
    }
  });
  clock_->advance(1);  // fires; the handler now blocks on its queue
  entered.wait();
  clock_->advance(5);  // fire dates pass while it runs
  source->cancel();    // does not wait for the handler
  release.open();
  queue->waitUntilIdle();
  clock_->advance(10);
  queue->waitUntilIdle();
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(TimerSourceTest, DroppingTheLastReferenceStopsIt) {
  std::atomic<int> calls{0};
  auto source = makeSource(GlobalQueue::shared(), 1, 1, [&] { calls.fetch_add(1); });
  RunLoop::main().runFor(2);
  source.reset();
  RunLoop::main().runFor(10);
  EXPECT_EQ(calls.load(), 2);
}

TEST_F(TimerSourceTest, HandlerNeverRunsTwiceAtOnceOnTheConcurrentQueue) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> calls{0};
  auto source = makeSource(GlobalQueue::shared(), 1, 1, [&] {
    if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
    calls.fetch_add(1);
    inside.fetch_sub(1);
  });
  clock_->advance(200);  // 200 fire dates at once
  GlobalQueue::shared()->waitUntilIdle();
  EXPECT_EQ(calls.load(), 200);
  EXPECT_EQ(overlaps.load(), 0);
  source->cancel();
}

TEST_F(TimerSourceTest, CancelRacingWithFiringFromAnotherThread) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> calls{0};
    std::atomic<bool> cancelled{false};
    std::atomic<int> afterCancel{0};
    auto source = makeSource(GlobalQueue::shared(), 0.5, 0.5, [&] {
      if (cancelled.load()) afterCancel.fetch_add(1);
      calls.fetch_add(1);
    });
    std::thread canceller([&] {
      source->cancel();
      cancelled.store(true);
    });
    clock_->advance(5);
    canceller.join();
    GlobalQueue::shared()->waitUntilIdle();
    // A handler may have been under way when cancel returned; none starts afterwards, so at
    // most the one that was running can see the flag.
    EXPECT_LE(afterCancel.load(), 1);
    int seen = calls.load();
    clock_->advance(5);
    GlobalQueue::shared()->waitUntilIdle();
    EXPECT_EQ(calls.load(), seen);
  }
}

TEST(TimerSourceRealClockTest, RepeatingSourceFiresOnRealTime) {
  std::atomic<int> calls{0};
  auto source = TimerSource::create(GlobalQueue::shared());
  source->setTimer(0.001, 0.001, 0);
  source->setEventHandler([&] { calls.fetch_add(1); });
  source->resume();
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return calls.load() >= 3; }, 30));
  source->cancel();
}

TEST(TimerSourceRealClockTest, DelayedCallOnASerialQueueRunsOnRealTime) {
  auto queue = SerialQueue::create("after");
  std::atomic<bool> ran{false};
  queue->after(0.001, [&] { ran.store(true); });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return ran.load(); }, 30));
}

}  // namespace
}  // namespace platform
