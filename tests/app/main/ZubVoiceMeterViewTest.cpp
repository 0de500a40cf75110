#include "app/main/ZubVoiceMeterView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/RunLoop.h"
#include "support/VirtualTimeTest.h"

namespace {

constexpr double kStep = ZubVoiceMeterView::kStepInterval;

// The bar cells the overlay picture shows, read from its pixels: "u3" is cell 3 of the upper
// band, "l3" of the lower one.
std::vector<std::string> litCells(const ZubVoiceMeterView& meter) {
  std::vector<std::string> out;
  const auto& image = meter.overlayView()->image();
  if (!image) return out;
  double scale = image->scale();
  auto lit = [&](double x, double y) {
    uint32_t argb = image->pixelAt(static_cast<int>(x * scale), static_cast<int>(y * scale));
    return (argb >> 24) > 0x80;
  };
  for (int k = 0; k < ZubVoiceMeterView::kCellCount; ++k) {
    double x = 6 * k + 14;  // the middle of cell k
    if (lit(x, 12)) out.push_back("u" + std::to_string(k));
    if (lit(x, 32)) out.push_back("l" + std::to_string(k));
  }
  return out;
}

// The cells a level display of n bars shows: both bands of the n leftmost cells.
std::vector<std::string> levelCells(int n) {
  std::vector<std::string> out;
  for (int k = 0; k < n; ++k) {
    out.push_back("u" + std::to_string(k));
    out.push_back("l" + std::to_string(k));
  }
  return out;
}

// Where the sweep is after `steps` steps: right along the upper band, then back along the lower
// one, each end cell shown once in each band.
std::string sweepCell(int steps) {
  int phase = steps % 46;
  return phase < 23 ? "u" + std::to_string(phase) : "l" + std::to_string(45 - phase);
}

class ZubVoiceMeterViewTest : public testsupport::VirtualTimeTest {
 protected:
  void TearDown() override {
    meter_.reset();
    platform::RunLoop::main().runFor(1);
    VirtualTimeTest::TearDown();
  }

  std::shared_ptr<ZubVoiceMeterView> meter_ = ZubVoiceMeterView::voiceMeterView();
};

TEST_F(ZubVoiceMeterViewTest, ANewMeterShowsItsBackgroundAndNoBars) {
  EXPECT_EQ(meter_->frame(), ui::Rect(0, 0, 161, 45));
  EXPECT_TRUE(meter_->clipsToBounds());
  ASSERT_EQ(meter_->subviews().size(), 2u);
  EXPECT_EQ(meter_->subviews()[0], meter_->backgroundView());
  EXPECT_EQ(meter_->subviews()[1], meter_->overlayView());
  ASSERT_TRUE(meter_->backgroundView()->image());
  EXPECT_EQ(meter_->backgroundView()->frame(), ui::Rect(0, 0, 161, 45));
  EXPECT_FALSE(meter_->overlayView()->image());
  EXPECT_EQ(meter_->level(), 0);
}

TEST_F(ZubVoiceMeterViewTest, TheLevelLightsTheLeftmostRoundedNumberOfBars) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double level;
    double width;
    int bars;
    double storedLevel;
  } cases[] = {
      {0, 0, 0, 0},                 // no bars at all, not the left margin
      {0.5, 83, 12, 0.5},           // n = 11.5 rounds up
      {1.0 / 46, 17, 1, 1.0 / 46},  // n = 0.5 rounds away from zero
      {1.0 / 23, 17, 1, 1.0 / 23},
      {1.0, 149, 23, 1.0},      // every bar, without the right margin
      {1.1, 161, 23, 1.1},      // n = 25.3: the whole picture
      {1e300, 161, 23, 1e300},  // huge levels do not overflow
      {-0.2, 0, 0, -0.2},
      {-1e300, 0, 0, -1e300},
      {nan, 0, 0, 0},  // not a level: counts as 0
      {inf, 0, 0, 0},
      {-inf, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    meter_->setLevel(0.25);  // six bars before each case
    ASSERT_EQ(litCells(*meter_), levelCells(6));
    meter_->setLevel(c.level);
    EXPECT_EQ(meter_->litRect().width(), c.width);
    if (c.width > 0) {
      EXPECT_EQ(meter_->litRect(), ui::Rect(0, 0, c.width, 45));
    }
    EXPECT_EQ(litCells(*meter_), levelCells(c.bars));
    EXPECT_EQ(meter_->level(), c.storedLevel);
  }
}

TEST_F(ZubVoiceMeterViewTest, TheSameLevelAgainDrawsNothing) {
  meter_->setLevel(0.5);
  auto drawn = meter_->overlayView()->image();
  meter_->setLevel(0.5);
  EXPECT_EQ(meter_->overlayView()->image(), drawn);
  meter_->setLevel(0.6);
  EXPECT_NE(meter_->overlayView()->image(), drawn);
}

TEST_F(ZubVoiceMeterViewTest, AMeterPlacedAwayFromTheOriginStillDrawsOverItsBackground) {
  auto meter = std::make_shared<ZubVoiceMeterView>(ui::Rect(40, 300, 161, 45));
  EXPECT_EQ(meter->overlayView()->frame(), ui::Rect(0, 0, 161, 45));
  EXPECT_EQ(meter->backgroundView()->frame(), ui::Rect(0, 0, 161, 45));
  meter->setLevel(0.5);
  EXPECT_EQ(litCells(*meter), levelCells(12));
}

TEST_F(ZubVoiceMeterViewTest, TheSweepRunsRightAlongTheUpperBandAndBackAlongTheLower) {
  meter_->setLevel(0.5);
  meter_->setProcessing(true);
  EXPECT_TRUE(meter_->processing());
  EXPECT_EQ(meter_->level(), 0);
  // Two full cycles, one step every 0.04 s.
  for (int step = 0; step <= 92; ++step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(litCells(*meter_), std::vector<std::string>{sweepCell(step)});
    platform::RunLoop::main().runFor(kStep);
  }
}

TEST_F(ZubVoiceMeterViewTest, StoppingEmptiesTheMeterAtOnceAndEndsTheSweep) {
  meter_->setProcessing(true);
  platform::RunLoop::main().runFor(5 * kStep);
  meter_->setProcessing(false);
  EXPECT_FALSE(meter_->overlayView()->image());
  EXPECT_TRUE(meter_->litRect().isEmpty());
  platform::RunLoop::main().runFor(1);
  EXPECT_FALSE(meter_->overlayView()->image());
  EXPECT_EQ(meter_->processStep(), 0);
  EXPECT_FALSE(meter_->processDescending());

  // Back in level mode the stored level is 0, so only a different level draws again.
  meter_->setLevel(0);
  EXPECT_FALSE(meter_->overlayView()->image());
  meter_->setLevel(1.0 / 23);
  EXPECT_EQ(litCells(*meter_), levelCells(1));
}

TEST_F(ZubVoiceMeterViewTest, AQuickRestartRunsOneSweepFromTheStart) {
  meter_->setProcessing(true);
  platform::RunLoop::main().runFor(2.5 * kStep);  // a step of the first sweep is pending
  meter_->setProcessing(false);
  platform::RunLoop::main().runFor(0.01);
  meter_->setProcessing(true);
  for (int step = 0; step <= 30; ++step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(litCells(*meter_), std::vector<std::string>{sweepCell(step)});
    platform::RunLoop::main().runFor(kStep);
  }
}

TEST_F(ZubVoiceMeterViewTest, ExtraStepCallsDoNotStartASecondChain) {
  meter_->setProcessing(true);
  meter_->updateProcessing();  // shows cell 1 at once
  for (int step = 2; step <= 30; ++step) {
    platform::RunLoop::main().runFor(kStep);
    SCOPED_TRACE(step);
    ASSERT_EQ(litCells(*meter_), std::vector<std::string>{sweepCell(step)});
  }
}

TEST_F(ZubVoiceMeterViewTest, AMeterDestroyedMidSweepLeavesNoStepBehind) {
  std::weak_ptr<ZubVoiceMeterView> weak = meter_;
  meter_->setProcessing(true);
  platform::RunLoop::main().runFor(kStep / 2);
  meter_.reset();
  EXPECT_TRUE(weak.expired());
  platform::RunLoop::main().runFor(1);
}

TEST_F(ZubVoiceMeterViewTest, ActiveHighlightsTheBackgroundOnly) {
  meter_->setLevel(0.5);
  auto drawn = meter_->overlayView()->image();
  meter_->setActive(true);
  EXPECT_TRUE(meter_->active());
  EXPECT_TRUE(meter_->backgroundView()->isHighlighted());
  EXPECT_EQ(meter_->overlayView()->image(), drawn);
  meter_->setActive(false);
  EXPECT_FALSE(meter_->backgroundView()->isHighlighted());
}

}  // namespace
