/*
 * Exercises the work queues: serial ones that run tasks one at a time on a thread of their own,
 * and concurrent ones that run them side by side. Tests hand in work with async, sync or after,
 * then settle it by waiting for idle, moving the virtual clock or destroying the queue. Results
 * are compared after that step, which is why many tasks write plain variables. Delayed calls
 * become due through the main loop's runFor or a direct clock advance, and then run on the queue.
 */
#include "platform/SerialQueue.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ConcurrentQueue.h"
#include "platform/GlobalQueue.h"
#include "platform/RunLoop.h"
#include "support/Latch.h"
#include "support/VirtualTimeTest.h"

namespace platform {
namespace {

class SerialQueueTest : public testsupport::VirtualTimeTest {};

TEST_F(SerialQueueTest, TasksRunOneAtATimeInOrderOnOneThread) {
  auto queue = SerialQueue::create("storage");
  EXPECT_EQ(queue->label(), "storage");
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  for (int i = 0; i < 1000; ++i) {
    queue->async([&, i] {
      // fetch_add returns the count before this task entered, so anything but 0 means another task
      // is still inside. The unlocked order and threads depend on that never happening.
      if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
      inside.fetch_sub(1);
    });
  }
  queue->waitUntilIdle();
  ASSERT_EQ(order.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(SerialQueueTest, SyncWaitsForTheTaskAndRunsItOnTheQueue) {
  auto queue = SerialQueue::create("q");
  std::vector<int> order;
  queue->async([&] { order.push_back(1); });
  bool onQueue = false;
  queue->sync([&] {
    order.push_back(2);
    onQueue = queue->isCurrent();
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(onQueue);
  EXPECT_FALSE(queue->isCurrent());
}

// Queuing the inner task would deadlock, since the queue is busy with the outer one that waits for
// it. The order 1, 2, 3 shows it ran in the middle of the outer task.
TEST_F(SerialQueueTest, SyncFromTheQueueItselfRunsInPlace) {
  auto queue = SerialQueue::create("q");
  std::vector<int> order;
  queue->sync([&] {
    order.push_back(1);
    queue->sync([&] { order.push_back(2); });
    order.push_back(3);
  });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(SerialQueueTest, IsCurrentIsPerQueue) {
  auto a = SerialQueue::create("a");
  auto b = SerialQueue::create("b");
  bool aOnA = false;
  // Starts as true so that the expected false can only come from the assignment inside the task.
  bool bOnA = true;
  bool bInsideNestedSync = false;
  a->sync([&] {
    aOnA = a->isCurrent();
    bOnA = b->isCurrent();
    b->sync([&] { bInsideNestedSync = b->isCurrent(); });
  });
  EXPECT_TRUE(aOnA);
  EXPECT_FALSE(bOnA);
  EXPECT_TRUE(bInsideNestedSync);
}

TEST_F(SerialQueueTest, AfterRunsAtItsDeadlineUnlessCancelled) {
  auto queue = SerialQueue::create("q");
  std::mutex mutex;
  std::vector<std::pair<std::string, double>> ran;
  auto record = [&](std::string name) {
    return [&, name] {
      std::lock_guard lock(mutex);
      ran.emplace_back(name, clock_->now());
    };
  };
  queue->after(3, record("three"));
  TaskHandle cancelled = queue->after(2, record("cancelled"));
  queue->after(1, record("one"));
  cancelled->cancel();
  // Stops between deadlines: "one" ran at 1, "cancelled" was dropped at 2 and "three" is still to
  // come. The next second ends at 3.5 and passes it. The times are read on the queue's thread, so
  // exact values also show that the clock stood still until the task had read it.
  RunLoop::main().runFor(2.5);
  EXPECT_EQ(ran, (std::vector<std::pair<std::string, double>>{{"one", 1}}));
  RunLoop::main().runFor(1);
  EXPECT_EQ(ran.back(), (std::pair<std::string, double>{"three", 3}));
  EXPECT_EQ(ran.size(), 2u);
}

TEST_F(SerialQueueTest, CancelRacingWithTheQueueNeverStartsATaskAfterCancelReturned) {
  auto queue = SerialQueue::create("q");
  constexpr int kCalls = 2000;
  std::vector<TaskHandle> handles(kCalls);
  std::vector<std::atomic<bool>> cancelReturned(kCalls);
  std::vector<std::atomic<bool>> ran(kCalls);
  std::atomic<int> violations{0};
  for (int i = 0; i < kCalls; ++i) {
    // The delay of 1 keeps the calls pending until the clock is advanced, so the canceller
    // competes both with the hand-over and with the queue's own thread.
    handles[i] = queue->after(1, [&, i] {
      if (cancelReturned[i].load()) violations.fetch_add(1);
      ran[i].store(true);
    });
  }
  std::thread canceller([&] {
    for (int i = kCalls - 1; i >= 0; --i) {
      handles[i]->cancel();
      if (handles[i]->isCancelled()) cancelReturned[i].store(true);
    }
  });
  clock_->advance(1);  // hands every call still pending to the queue, racing the canceller
  canceller.join();
  queue->waitUntilIdle();
  EXPECT_EQ(violations.load(), 0);
  for (int i = 0; i < kCalls; ++i) EXPECT_NE(ran[i].load(), handles[i]->isCancelled()) << i;
}

TEST_F(SerialQueueTest, AfterZeroOnVirtualTimeRunsWithoutMovingTime) {
  auto queue = SerialQueue::create("q");
  std::atomic<bool> ran{false};
  queue->after(0, [&] { ran.store(true); });
  // Waiting for idle has to cover a call with zero delay too, as nothing here moves the clock.
  queue->waitUntilIdle();
  EXPECT_TRUE(ran.load());
}

TEST_F(SerialQueueTest, DelayedCallForADestroyedQueueIsDropped) {
  auto queue = SerialQueue::create("q");
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> weak = token;
  queue->after(1, [token] { FAIL() << "ran on a destroyed queue"; });
  // The pending call now holds the last reference, so the final check proves that the dropped call
  // was also released and not merely skipped.
  token.reset();
  queue.reset();
  RunLoop::main().runFor(2);
  EXPECT_TRUE(weak.expired());
}

TEST_F(SerialQueueTest, DestructionRunsWhatIsQueuedThenJoins) {
  std::atomic<int> ran{0};
  testsupport::Latch release;
  {
    auto queue = SerialQueue::create("q");
    // Holds the queue's thread so that later tasks can pile up behind it. The latch must open
    // before the scope ends, or the destructor would wait forever for this task.
    queue->async([&] { release.wait(); });
    for (int i = 0; i < 100; ++i) queue->async([&] { ran.fetch_add(1); });
    release.open();
  }
  // Read straight after the scope without any other wait, so the destructor itself must have run
  // the 100 tasks and joined the thread.
  EXPECT_EQ(ran.load(), 100);
}

TEST_F(SerialQueueTest, LastReferenceDroppedByItsOwnTask) {
  std::atomic<int> ran{0};
  testsupport::Latch finished;
  {
    auto queue = SerialQueue::create("q");
    auto holder = std::make_shared<std::shared_ptr<SerialQueue>>(queue);
    queue->async([holder] { holder->reset(); });  // the queue dies here, on its own thread
    queue->async([&] { ran.fetch_add(1); });
    queue->async([&] { finished.open(); });
  }
  // No reference is left to wait on, so the last task signals the end instead. Tasks run in order,
  // which means the counting task is over by then.
  finished.wait();
  EXPECT_EQ(ran.load(), 1);
}

// The inner task is added while the outer one runs; waiting only for what was queued at the time
// of the call could return with a count of 1.
TEST_F(SerialQueueTest, WaitUntilIdleCoversTasksQueuedByTasks) {
  auto queue = SerialQueue::create("q");
  std::atomic<int> ran{0};
  queue->async([&] {
    ran.fetch_add(1);
    queue->async([&] { ran.fetch_add(1); });
  });
  queue->waitUntilIdle();
  EXPECT_EQ(ran.load(), 2);
  queue->sync([&] { queue->waitUntilIdle(); });  // from the queue itself: returns at once
}

TEST_F(SerialQueueTest, ManyQueuesShutDownCleanly) {
  std::atomic<int> ran{0};
  {
    std::vector<std::shared_ptr<SerialQueue>> queues;
    for (int i = 0; i < 32; ++i) queues.push_back(SerialQueue::create("q" + std::to_string(i)));
    for (auto& queue : queues) {
      for (int i = 0; i < 50; ++i) {
        queue->async([&] { ran.fetch_add(1); });
        queue->after(1000, [] { FAIL() << "a far delayed call outlived its queue"; });
      }
    }
  }
  EXPECT_EQ(ran.load(), 32 * 50);
  // Passes the deadline of 1000 after all the queues are gone, so any delayed call that survived
  // its queue would run here and fail.
  RunLoop::main().runFor(2000);
}

class GlobalQueueTest : public testsupport::VirtualTimeTest {};

TEST_F(GlobalQueueTest, TasksRunInParallel) {
  auto queue = GlobalQueue::shared();
  EXPECT_EQ(queue, GlobalQueue::shared());
  testsupport::Latch first;
  testsupport::Latch second;
  queue->async([&] {
    first.open();
    second.wait();  // finishes only if the other task runs at the same time
  });
  queue->async([&] {
    first.wait();
    second.open();
  });
  queue->waitUntilIdle();
  EXPECT_TRUE(second.isOpen());
}

TEST_F(GlobalQueueTest, PoolGrowsWhenEveryThreadIsBlocked) {
  auto queue = ConcurrentQueue::create("blocking", 16);
  constexpr int kTasks = 12;
  std::atomic<int> arrived{0};
  testsupport::Latch all;
  for (int i = 0; i < kTasks; ++i) {
    queue->async([&] {
      // The previous count plus one includes this task, so the twelfth arrival, 11 + 1, opens the
      // latch. Until then all are blocked, so twelve threads are needed at once; with fewer, the
      // wait below would hang.
      if (arrived.fetch_add(1) + 1 == kTasks) all.open();
      all.wait();
    });
  }
  queue->waitUntilIdle();
  EXPECT_EQ(arrived.load(), kTasks);
}

TEST_F(GlobalQueueTest, SyncAndAfter) {
  auto queue = GlobalQueue::shared();
  bool ran = false;
  queue->sync([&] {
    ran = queue->isCurrent();
    queue->sync([] {});  // nested: in place
  });
  EXPECT_TRUE(ran);
  // Starts at -1, a time the clock never shows here, so a call that did not run cannot pass for
  // one that did.
  std::atomic<double> at{-1};
  queue->after(4, [&] { at.store(clock_->now()); });
  RunLoop::main().runFor(5);
  EXPECT_DOUBLE_EQ(at.load(), 4);
}

}  // namespace
}  // namespace platform
