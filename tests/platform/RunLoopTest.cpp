#include "platform/RunLoop.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/GlobalQueue.h"
#include "platform/SerialQueue.h"
#include "platform/TimerSource.h"

namespace platform {
namespace {

class RunLoopTest : public testing::Test {
 protected:
  void SetUp() override { Clock::setCurrent(clock_); }
  void TearDown() override { Clock::setCurrent(nullptr); }

  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
  RunLoop loop_;
};

TEST_F(RunLoopTest, PostsRunInOrder) {
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) loop_.post([&, i] { order.push_back(i); });
  loop_.runPending();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(RunLoopTest, RepeatingTimerOnVirtualTime) {
  int fired = 0;
  auto timer = loop_.scheduleTimer(30, true, [&](Timer&) { ++fired; });
  loop_.runFor(95);
  EXPECT_EQ(fired, 3);
  EXPECT_DOUBLE_EQ(clock_->now(), 95);
  timer->invalidate();
  loop_.runFor(100);
  EXPECT_EQ(fired, 3);
}

TEST_F(RunLoopTest, TimerSourceOnGlobalQueueSteppedByMainLoop) {
  std::atomic<int> fired{0};
  auto source = TimerSource::create(GlobalQueue::shared());
  source->setTimer(10, 10, 0.01);
  source->setEventHandler([&] { ++fired; });
  source->resume();
  loop_.runFor(35);
  EXPECT_EQ(fired.load(), 3);
  source->cancel();
}

}  // namespace
}  // namespace platform
