/*
 * Tests the replaceable process clock and the virtual clock that stands in for it. A virtual clock
 * keeps wall time in milliseconds and monotonic time in seconds from zero; advancing moves both,
 * while setting the wall time moves only the first.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

class ClockTest : public testing::Test {
 protected:
  // The current clock is shared by the whole process, so a virtual one left in place would reach
  // later tests.
  void TearDown() override { Clock::setCurrent(nullptr); }
};

TEST_F(ClockTest, VirtualClockMovesOnlyWhenAdvanced) {
  auto clock = std::make_shared<VirtualClock>(1'000);
  Clock::setCurrent(clock);
  EXPECT_EQ(nowMillis(), 1'000);
  EXPECT_EQ(nowSeconds(), 0.0);
  clock->advance(1.5);
  EXPECT_EQ(nowMillis(), 2'500);
  EXPECT_DOUBLE_EQ(nowSeconds(), 1.5);
  clock->advance(-3);  // never backwards
  EXPECT_DOUBLE_EQ(nowSeconds(), 1.5);
}

TEST_F(ClockTest, SettingWallTimeKeepsMonotonicTime) {
  VirtualClock clock(0);
  clock.advance(2);
  clock.setWallMillis(50'000);
  EXPECT_EQ(clock.wallMillis(), 50'000);
  EXPECT_DOUBLE_EQ(clock.now(), 2.0);
  clock.advance(0.25);
  EXPECT_EQ(clock.wallMillis(), 50'250);
}

TEST_F(ClockTest, AdvanceToLandsExactlyAndNeverGoesBack) {
  VirtualClock clock(0);
  int calls = 0;
  clock.addAdvanceListener([&] { ++calls; });
  clock.advance(0.1);
  clock.advanceTo(0.3);
  EXPECT_EQ(clock.now(), 0.3);  // exactly, not 0.1 + (0.3 - 0.1)
  EXPECT_EQ(clock.wallMillis(), 300);
  // Going back leaves the time alone but still calls the listeners, which makes this the third
  // call counted below.
  clock.advanceTo(0.2);
  EXPECT_EQ(clock.now(), 0.3);
  EXPECT_EQ(calls, 3);
}

TEST_F(ClockTest, AdvanceListenersRunUntilRemoved) {
  VirtualClock clock;
  int calls = 0;
  int token = clock.addAdvanceListener([&] { ++calls; });
  clock.advance(1);
  clock.removeAdvanceListener(token);
  clock.advance(1);
  EXPECT_EQ(calls, 1);
}

TEST_F(ClockTest, NullRestoresTheSystemClock) {
  Clock::setCurrent(std::make_shared<VirtualClock>(0));
  Clock::setCurrent(nullptr);
  EXPECT_FALSE(Clock::current()->isVirtual());
  // The virtual clock started at 0 could not pass this bound.
  EXPECT_GT(nowMillis(), 1'600'000'000'000);
}

}  // namespace
}  // namespace platform
