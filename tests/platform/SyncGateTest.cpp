// Waiting for the main loop from another thread, until the loop's owner closes the gate.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "platform/SyncGate.h"
#include "support/Latch.h"

namespace platform {
namespace {

TEST(SyncGateTest, ARunWaitsForItsTaskOnTheQueue) {
  SyncGate gate(RunLoop::mainLoop());
  std::atomic<bool> ranOnLoop{false};
  std::atomic<bool> returned{false};
  bool result = false;
  std::thread waiter([&] {
    result = gate.run([&] { ranOnLoop = RunLoop::main().isCurrent(); });
    returned = true;
  });
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return returned.load(); }, 10));
  waiter.join();
  EXPECT_TRUE(result);
  EXPECT_TRUE(ranOnLoop);
}

// The loop's thread closes the gate without running the loop: the waiting thread returns at
// once, and its task never runs afterwards.
TEST(SyncGateTest, ClosingReleasesAWaiterAndDropsItsTask) {
  SyncGate gate(RunLoop::mainLoop());
  testsupport::Latch started;
  std::atomic<bool> ran{false};
  bool result = true;
  std::thread waiter([&] {
    started.open();
    result = gate.run([&] { ran = true; });
  });
  started.wait();
  gate.close();
  waiter.join();  // would hang if the waiter still waited for the loop
  EXPECT_FALSE(result);
  RunLoop::main().runPending();
  EXPECT_FALSE(ran);

  // Once closed, nothing is queued any more.
  std::thread late([&] { result = gate.run([&] { ran = true; }); });
  late.join();
  RunLoop::main().runPending();
  EXPECT_FALSE(result);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(gate.isClosed());
}

TEST(SyncGateTest, ARunOnTheQueuesOwnThreadRunsInPlace) {
  SyncGate gate(RunLoop::mainLoop());
  bool ran = false;
  EXPECT_TRUE(gate.run([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace platform
