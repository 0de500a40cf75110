/*
 * Checks the mascot's animations in two layers: first the plain data, meaning the frame lists and
 * the blink interval worked out from a random number, then playback on an image view in virtual
 * time. The playback tests start animations on a view that rests on the still picture, move time
 * on and look at what is displayed. Much of this is about how animations meet: time passing, the
 * blink, leaves a delayed stop in the main run loop, which yes cancels and the tutorial does not,
 * and the blink itself gives way to thinking.
 */
#include "app/main/ZubMascotAnimations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/RunLoop.h"
#include "support/VirtualTimeTest.h"
#include "ui/Image.h"

namespace {

using Names = std::vector<std::string>;
using Animation = void (*)(const std::shared_ptr<ui::ImageView>&);

// The number at the end of a frame name ("zub_yes_f07" -> 7), or -1 for the still picture.
int frameNumber(const std::string& name) {
  // In "icon_zub" the last non-digit is the last character, and a name of digits alone has none,
  // so both give -1. stoi therefore gets at least one digit, and it reads base ten, so "08" is 8
  // despite the leading zero.
  auto digits = name.find_last_not_of("0123456789");
  if (digits == std::string::npos || digits + 1 == name.size()) return -1;
  return std::stoi(name.substr(digits + 1));
}

TEST(ZubMascotAnimationsFramesTest, SeriesHaveTheirCountsEndsAndExistingArt) {
  struct Case {
    const char* name;
    Names frames;
    size_t count;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {"yes", ZubMascotAnimations::yesFrameNames(), 35, "zub_yes_f07", "zub_yes_f07"},
      {"no", ZubMascotAnimations::noFrameNames(), 41, "icon_zub", "icon_zub"},
      {"thinking", ZubMascotAnimations::thinkingFrameNames(), 42, "zub_thinking_f11",
       "zub_thinking_f10"},
      {"bored", ZubMascotAnimations::boredFrameNames(), 35, "icon_zub", "zub_bored_f01"},
      {"time passing", ZubMascotAnimations::timePassingFrameNames(), 2, "zub_timepassing",
       "icon_zub"},
      {"tutorial", ZubMascotAnimations::tutorialFrameNames(), 8, "anim_blink00", "anim_blink07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops the test on a wrong size, because front() and back() are undefined on an empty list.
    ASSERT_EQ(c.frames.size(), c.count);
    EXPECT_EQ(c.frames.front(), c.first);
    EXPECT_EQ(c.frames.back(), c.last);
    for (const auto& frame : c.frames) EXPECT_TRUE(ui::Image::exists(frame)) << frame;
  }
}

TEST(MascotBlinkIntervalTest, WholeSecondsFromTwentyToThirtyNine) {
  // The 2^32 inputs fall into twenty equal parts of 214748364.8 values, so 214748364 still gives
  // 20 and 214748365 gives 21. Half the range, 0x80000000, gives 20 + 10 = 30.
  const std::pair<uint32_t, int> cases[] = {
      {0, 20},           {214748364, 20},  // just under 1/20 of the range
      {214748365, 21},   {0x80000000u, 30},
      {0xFFFFFF80u, 39},  // in single precision this rounds up to 40
      {0xFFFFFFFFu, 39},
  };
  for (const auto& [random, seconds] : cases) {
    EXPECT_EQ(ZubMascotAnimations::blinkIntervalForRandom(random), seconds) << random;
  }
}

TEST(ZubMascotAnimationsFramesTest, MovementsRunThroughNeighbouringFramesWithoutJumps) {
  // Between its still-picture ends every animation but the bored one's hold moves one frame at
  // a time; thinking also wraps from its last frame to its first.
  const std::pair<const char*, Names> cases[] = {
      {"yes", ZubMascotAnimations::yesFrameNames()},
      {"no", ZubMascotAnimations::noFrameNames()},
      {"thinking", ZubMascotAnimations::thinkingFrameNames()},
      {"tutorial", ZubMascotAnimations::tutorialFrameNames()},
  };
  for (const auto& [name, frames] : cases) {
    SCOPED_TRACE(name);
    for (size_t i = 1; i < frames.size(); ++i) {
      int a = frameNumber(frames[i - 1]), b = frameNumber(frames[i]);
      // A pair that touches the still picture has no distance to measure; this lets the "no"
      // series begin and end on icon_zub.
      if (a < 0 || b < 0) continue;
      EXPECT_EQ(std::abs(a - b), 1) << frames[i - 1] << " -> " << frames[i];
    }
  }
  Names thinking = ZubMascotAnimations::thinkingFrameNames();
  EXPECT_EQ(frameNumber(thinking.back()) + 1, frameNumber(thinking.front()));

  // The bored series repeats frame 7, and a distance of 0 would fail in the loop above, so it is
  // checked by position. The hold fills positions 7 to 28, which is 28 - 7 + 1 = 22 frames, and
  // positions 29 to 34 lead from f06 to the closing f01.
  Names bored = ZubMascotAnimations::boredFrameNames();
  EXPECT_EQ(std::count(bored.begin(), bored.end(), "zub_bored_f07"), 22);
  EXPECT_EQ(bored[7], "zub_bored_f07");
  EXPECT_EQ(bored[28], "zub_bored_f07");
  EXPECT_EQ(bored[29], "zub_bored_f06");
}

class ZubMascotAnimationsTest : public testsupport::VirtualTimeTest {
 protected:
  void TearDown() override {
    view.reset();
    // The main run loop is shared by the tests, so whatever is still queued has to run here and
    // not in a later one.
    loop().runFor(1);  // pending stops of this test run (or find their view gone)
    testsupport::VirtualTimeTest::TearDown();
  }
  static platform::RunLoop& loop() { return platform::RunLoop::main(); }
  static std::shared_ptr<ui::Image> named(const std::string& name) {
    return ui::Image::named(name);
  }
  // Whether the view shows `name` now.
  bool shows(const char* name) const { return view->displayedImage() == named(name); }

  // This is the view's own image. Animations show their frames in its place without replacing it,
  // which is why stopping one brings it back.
  std::shared_ptr<ui::ImageView> view =
      std::make_shared<ui::ImageView>(named(ZubMascotAnimations::kStillImageName));
};

TEST_F(ZubMascotAnimationsTest, EachAnimationPlaysItsFramesOnceOrUntilStopped) {
  struct Case {
    const char* name;
    Animation start;
    size_t frames;
    int repeatCount;
    double onePass;
  };
  const Case cases[] = {
      {"yes", &ZubMascotAnimations::setZubYesAnimation, 35, 1, 35 / 30.0},
      {"no", &ZubMascotAnimations::setZubNoAnimation, 41, 1, 41 / 30.0},
      {"thinking", &ZubMascotAnimations::setZubThinkingAnimation, 42, 0, 1.4},
      {"bored", &ZubMascotAnimations::setZubBoredAnimation, 35, 1, 35 / 30.0},
      {"time passing", &ZubMascotAnimations::setZubTimePassingAnimation, 2, 1, 0.3},
      {"tutorial", &ZubMascotAnimations::setZubTutorialAnimation, 8, 1, 8 / 30.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.start(view);
    EXPECT_TRUE(view->isAnimating());
    EXPECT_EQ(view->animationImages().size(), c.frames);
    EXPECT_EQ(view->animationRepeatCount(), c.repeatCount);
    // Reading 0.01 s before and 0.01 s after the end of a pass pins its length: yes lasts 35 / 30
    // = 1.167 s and is read at 1.157 and 1.177. Thinking has repeat count 0, which means endless,
    // and goes on into a second pass.
    clock_->advance(c.onePass - 0.01);
    EXPECT_TRUE(view->isAnimating());
    clock_->advance(0.02);
    EXPECT_EQ(view->isAnimating(), c.repeatCount == 0);
    view->stopAnimating();
    // Whatever the last frame, the still picture shows afterwards.
    EXPECT_TRUE(shows(ZubMascotAnimations::kStillImageName));
    // Lets the stop queued by time passing run out before the next case uses the same view.
    loop().runFor(1);
  }
}

TEST_F(ZubMascotAnimationsTest, BlinkNeverInterruptsThinking) {
  ZubMascotAnimations::setZubThinkingAnimation(view);
  clock_->advance(0.5);
  auto frameBefore = view->displayedImage();
  ZubMascotAnimations::setZubTimePassingAnimation(view);
  EXPECT_EQ(view->animationImages().size(), 42u);
  EXPECT_EQ(view->displayedImage(), frameBefore);
  EXPECT_FALSE(ZubMascotAnimations::hasPendingStop(*view));
  loop().runFor(5);
  EXPECT_TRUE(view->isAnimating());
}

TEST_F(ZubMascotAnimationsTest, YesAfterABlinkPlaysToItsEnd) {
  ZubMascotAnimations::setZubTimePassingAnimation(view);
  EXPECT_TRUE(shows("zub_timepassing"));
  EXPECT_TRUE(ZubMascotAnimations::hasPendingStop(*view));
  loop().runFor(0.2);
  // Yes starts at 0.2 s and withdraws the stop due at 0.5 s. It is still running at 1.2 s and ends
  // by itself at 0.2 + 1.167 = 1.367 s, just before the last reading at 1.377 s.
  ZubMascotAnimations::setZubYesAnimation(view);
  EXPECT_FALSE(ZubMascotAnimations::hasPendingStop(*view));
  loop().runFor(1.0);  // past the blink's stop at 0.5 s
  EXPECT_TRUE(view->isAnimating());
  loop().runFor(35 / 30.0 - 1.0 + 0.01);
  EXPECT_FALSE(view->isAnimating());
  EXPECT_TRUE(shows(ZubMascotAnimations::kStillImageName));
}

TEST_F(ZubMascotAnimationsTest, SecondYesRestartsFromItsFirstFrame) {
  ZubMascotAnimations::setZubYesAnimation(view);
  loop().runFor(0.5);
  // Half a second is 15 frames at 30 a second, so the view is in mid-series here; without this
  // check a restart could not be told from no change.
  EXPECT_FALSE(shows("zub_yes_f07"));
  ZubMascotAnimations::setZubYesAnimation(view);
  EXPECT_TRUE(shows("zub_yes_f07"));
}

TEST_F(ZubMascotAnimationsTest, BoredReplacesThinkingAndEndsOnTheStillPicture) {
  ZubMascotAnimations::setZubThinkingAnimation(view);
  loop().runFor(0.7);
  ZubMascotAnimations::setZubBoredAnimation(view);
  EXPECT_TRUE(shows(ZubMascotAnimations::kStillImageName));  // the bored series' first frame
  // At 30 frames a second this reaches position 15, inside the hold from 7 to 28.
  loop().runFor(0.5);
  EXPECT_TRUE(shows("zub_bored_f07"));
  loop().runFor(35 / 30.0);
  EXPECT_FALSE(view->isAnimating());
  EXPECT_TRUE(shows(ZubMascotAnimations::kStillImageName));

  // A view already resting on the bored face does not start it again.
  view->setImage(named(ZubMascotAnimations::kBoredHoldImageName));
  ZubMascotAnimations::setZubBoredAnimation(view);
  EXPECT_FALSE(view->isAnimating());
}

TEST_F(ZubMascotAnimationsTest, BlinkStopsATutorialBlinkStartedBeforeItsStopIsDue) {
  ZubMascotAnimations::setZubTimePassingAnimation(view);
  loop().runFor(0.3);
  ZubMascotAnimations::setZubTutorialAnimation(view);  // would run until 0.567 s
  EXPECT_TRUE(ZubMascotAnimations::hasPendingStop(*view));
  // This reaches 0.51 s, after the blink's stop but before the tutorial's own end, so only the
  // stop can have ended the animation.
  loop().runFor(0.21);
  EXPECT_FALSE(view->isAnimating());
  EXPECT_FALSE(ZubMascotAnimations::hasPendingStop(*view));
}

TEST_F(ZubMascotAnimationsTest, PendingStopOfAViewThatWentDoesNothing) {
  ZubMascotAnimations::setZubTimePassingAnimation(view);
  std::weak_ptr<ui::ImageView> weak = view;
  view.reset();
  EXPECT_TRUE(weak.expired());  // the request holds the view weakly
  loop().runFor(1);             // runs against nothing; sanitizers would see a stale view

  // A later blink on another view cancels leftovers and keeps its own stop.
  view = std::make_shared<ui::ImageView>(named(ZubMascotAnimations::kStillImageName));
  ZubMascotAnimations::setZubTimePassingAnimation(view);
  EXPECT_TRUE(ZubMascotAnimations::hasPendingStop(*view));
  loop().runFor(0.6);
  EXPECT_FALSE(ZubMascotAnimations::hasPendingStop(*view));
}

}  // namespace
