// The headless host and its window's idle work: attached to the main loop, the loop runs a step
// of the idle queue whenever it would sleep, one at a time with its own work between them;
// detached (or gone), the idle queue runs only when asked.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "ui/HeadlessHost.h"
#include "ui/Window.h"

namespace ui {
namespace {

constexpr double kLimit = 30;

TEST(HeadlessHostIdleTest, AttachedTheLoopRunsIdleStepsWhenItWouldSleep) {
  auto window = std::make_shared<Window>();
  auto owner = std::make_shared<int>(0);
  std::vector<int> order;
  int steps = 0;
  window->idleQueue().add(owner, [&] {
    order.push_back(++steps);
    // Work the step posts runs before the next step.
    platform::RunLoop::main().post([&, step = steps] { order.push_back(-step); });
    return steps < 3;
  });
  {
    HeadlessHost host(window);
    host.advance(0);
    EXPECT_EQ(steps, 0) << "not attached: nothing runs by itself";
    host.attachToRunLoop();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return order.size() == 6; }, kLimit));
    EXPECT_EQ(order, (std::vector<int>{1, -1, 2, -2, 3, -3}));
  }
  // The host gone, a job queued now waits until asked for.
  window->idleQueue().add(owner, [&] {
    ++steps;
    return false;
  });
  platform::RunLoop::main().runFor(0);
  EXPECT_EQ(steps, 3);
  EXPECT_TRUE(window->idleQueue().runStep());
  EXPECT_EQ(steps, 4);
}

}  // namespace
}  // namespace ui
