/*
 * Tests that a queue runs its waiting operations by priority and in order of arrival within one
 * priority, one at a time unless it is allowed more. The ordering test first occupies the queue
 * through block(), adds operations while none can start, then calls release() and waits; the
 * recorded names show the order. The rest covers adding from operations and from other threads,
 * cancelling, waiting from inside, and destruction, which finishes what is queued.
 */
#include "platform/OperationQueue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Latch.h"

namespace platform {
namespace {

// Holds a queue busy with one operation until release(), so that the next ones wait together.
class OperationQueueTest : public testing::Test {
 protected:
  // Returns only once the blocker is running, so it cannot be one of the waiting operations that a
  // more urgent one overtakes or a cancel drops.
  void block(OperationQueue& queue) {
    queue.addOperation([this] {
      started_.open();
      release_.wait();
    });
    started_.wait();
  }
  void release() { release_.open(); }

  // The closure holds its own copy of the name but points to the fixture, which outlives the
  // queues since those are local to the test bodies.
  std::function<void()> record(std::string name) {
    return [this, name] {
      std::lock_guard lock(mutex_);
      order_.push_back(name);
    };
  }
  std::vector<std::string> order() {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  testsupport::Latch started_;
  testsupport::Latch release_;
  std::mutex mutex_;
  std::vector<std::string> order_;
};

TEST_F(OperationQueueTest, HighestPriorityFirstAndFifoAmongEquals) {
  struct Case {
    const char* name;
    OperationPriority priority;
  };
  const std::vector<Case> added = {
      {"normal 1", OperationPriority::Normal}, {"low", OperationPriority::Low},
      {"high 1", OperationPriority::High},     {"very low", OperationPriority::VeryLow},
      {"normal 2", OperationPriority::Normal}, {"very high", OperationPriority::VeryHigh},
      {"high 2", OperationPriority::High},     {"normal 3", OperationPriority::Normal},
  };
  OperationQueue queue("pipeline");
  block(queue);
  for (const Case& c : added) queue.addOperation(record(c.name), c.priority);
  // Eight waiting operations plus the blocker, which still counts while it runs.
  EXPECT_EQ(queue.operationCount(), added.size() + 1);
  release();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(order(), (std::vector<std::string>{"very high", "high 1", "high 2", "normal 1",
                                               "normal 2", "normal 3", "low", "very low"}));
  EXPECT_EQ(queue.operationCount(), 0u);
}

TEST_F(OperationQueueTest, FedFromInsideItsOwnOperations) {
  OperationQueue queue("engine");
  queue.addOperation([&] {
    record("outer")();
    // Adding never blocks, even from the queue's only thread; these wait for "outer" to end.
    queue.addOperation(record("transmit"), OperationPriority::Normal);
    queue.addOperation(record("purge"), OperationPriority::Normal);
    queue.addOperation(
        [&] {
          record("enqueue")();
          queue.addOperation(record("enqueue 2"), OperationPriority::High);
        },
        OperationPriority::High);
    EXPECT_TRUE(queue.isCurrent());
    // The three just added and "outer" itself, which counts until it ends.
    EXPECT_EQ(queue.operationCount(), 4u);
    record("outer end")();
  });
  queue.waitUntilAllOperationsAreFinished();
  // "enqueue" was added last but is High, so it goes first; "enqueue 2", added from it, is High
  // too and passes "transmit" and "purge", which have been waiting longer.
  EXPECT_EQ(order(), (std::vector<std::string>{"outer", "outer end", "enqueue", "enqueue 2",
                                               "transmit", "purge"}));
}

TEST_F(OperationQueueTest, SerialByDefault) {
  OperationQueue queue("serial");
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  for (int i = 0; i < 200; ++i) {
    queue.addOperation([&] {
      // fetch_add gives the value before the addition, so anything but 0 means another operation
      // is in here now.
      if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
      inside.fetch_sub(1);
    });
  }
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(OperationQueueTest, RunsSeveralAtOnceWhenAllowed) {
  OperationQueue queue("wide", 2);
  testsupport::Latch first;
  testsupport::Latch second;
  // Each operation waits for the latch the other opens, so a queue that ran them one by one would
  // hang here.
  queue.addOperation([&] {
    first.open();
    second.wait();
  });
  queue.addOperation([&] {
    first.wait();
    second.open();
  });
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(second.isOpen());
}

TEST_F(OperationQueueTest, CancelAllDropsOnlyTheWaitingOnes) {
  OperationQueue queue("q");
  block(queue);
  // Tracks the life of the closure: once the local reference is dropped, the weak pointer expires
  // only if cancelling destroys the waiting operation along with its captures.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> weak = token;
  queue.addOperation([token] { FAIL() << "a cancelled operation ran"; });
  queue.addOperation(record("dropped"));
  token.reset();
  queue.cancelAllOperations();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(queue.operationCount(), 1u);  // the running one
  queue.addOperation(record("after cancel"));
  release();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(order(), (std::vector<std::string>{"after cancel"}));
}

TEST_F(OperationQueueTest, WaitFromInsideItsOwnOperationReturnsAtOnce) {
  OperationQueue queue("q");
  std::atomic<bool> returned{false};
  queue.addOperation([&] {
    // Waiting for every operation from inside one of them would include itself and never end.
    queue.waitUntilAllOperationsAreFinished();
    returned.store(true);
  });
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(returned.load());
}

TEST_F(OperationQueueTest, DestructionRunsWaitingOperationsThenJoins) {
  std::atomic<int> ran{0};
  {
    OperationQueue queue("q");
    block(queue);
    for (int i = 0; i < 20; ++i) queue.addOperation([&] { ran.fetch_add(1); });
    // Must come before the brace: the destructor waits for the blocker, which waits for this.
    release();
  }
  EXPECT_EQ(ran.load(), 20);
}

TEST_F(OperationQueueTest, OperationsAddedWhileTheDestructorDrainsStillRun) {
  std::atomic<int> ran{0};
  {
    auto queue = std::make_unique<OperationQueue>("q", 2);
    // unique_ptr::reset clears its pointer before it deletes, so operations that run during the
    // destructor need the raw one.
    OperationQueue* raw = queue.get();
    block(*raw);
    for (int i = 0; i < 10; ++i) {
      raw->addOperation([&ran, raw] {
        ran.fetch_add(1);
        raw->addOperation([&ran] { ran.fetch_add(1); }, OperationPriority::High);
      });
    }
    release();
    queue.reset();
  }
  EXPECT_EQ(ran.load(), 20);
}

TEST_F(OperationQueueTest, AddingFromManyThreadsLosesNothing) {
  OperationQueue queue("q");
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // i % 5 runs from 0 to 4 and gives -8, -4, 0, 4 and 8, so priorities are mixed; 4 threads
      // times 500 makes the 2000 expected below.
      for (int i = 0; i < 500; ++i) {
        queue.addOperation([&] { ran.fetch_add(1); },
                           static_cast<OperationPriority>((i % 5) * 4 - 8));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran.load(), 2000);
}

TEST_F(OperationQueueTest, ThreadPriorityIsKeptWithinRange) {
  OperationQueue queue("q");
  EXPECT_EQ(queue.name(), "q");
  queue.setThreadPriority(0.1);
  EXPECT_DOUBLE_EQ(queue.threadPriority(), 0.1);
  // Above the range: 7 is brought down to 1.0.
  queue.setThreadPriority(7);
  EXPECT_DOUBLE_EQ(queue.threadPriority(), 1.0);
}

}  // namespace
}  // namespace platform
