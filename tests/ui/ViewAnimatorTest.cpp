/*
 * Checks that a view property set in an animation block takes its final value at once, while the
 * shared animator keeps track of what is drawn meanwhile and when the completion is due. A virtual
 * clock replaces real time, so running the main run loop for some seconds moves animations along
 * by exact amounts. Tests that look at values in between must first turn interpolation on. The
 * animator, the current clock and the run loop are shared by the whole process, so each test has
 * to leave them idle and reset.
 */
#include "ui/ViewAnimator.h"

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ui {
namespace {

class ViewAnimatorTest : public testing::Test {
 protected:
  void SetUp() override {
    // The clock must be current before the first animation starts, since start times and due times
    // are read from it.
    clock = std::make_shared<platform::VirtualClock>();
    platform::Clock::setCurrent(clock);
  }
  void TearDown() override {
    // This has to come before the clock is given up, because the waiting completions are timed by
    // it. It also has to happen while the fixture lives: those made by record() write to its
    // completions member.
    loop().runFor(60);  // lets every completion run
    ViewAnimator::shared().setInterpolates(false);
    platform::Clock::setCurrent(nullptr);
  }
  static platform::RunLoop& loop() { return platform::RunLoop::main(); }
  // Gives the alpha on screen: the animator's value in between if it has one, otherwise the view's
  // own alpha. Outside a running animation the two agree, which is why the fallback is right.
  double drawnAlpha(const View& v) {
    auto p = ViewAnimator::shared().presentation(&v, ViewAnimator::Property::Alpha);
    return p ? p->v[0] : v.alpha();
  }

  std::shared_ptr<platform::VirtualClock> clock;
  std::shared_ptr<View> view = std::make_shared<View>(Rect(0, 0, 100, 100));
  std::vector<bool> completions;
  // The returned callback captures the fixture and notes the finished flag, so the size of
  // completions tells how many groups have ended and the values tell how.
  ViewAnimator::Completion record() {
    return [this](bool finished) { completions.push_back(finished); };
  }
};

TEST_F(ViewAnimatorTest, ValuesAreFinalAtOnceAndTheCompletionComesAfterTheDuration) {
  View::animateWithDuration(
      0.3,
      [&] {
        view->setAlpha(0);
        view->setFrame(Rect(10, 10, 50, 50));
      },
      record());
  EXPECT_EQ(view->alpha(), 0);
  EXPECT_EQ(view->frame(), Rect(10, 10, 50, 50));
  loop().runPending();
  EXPECT_TRUE(completions.empty());  // never inside the call, nor before its time
  loop().runFor(0.29);
  EXPECT_TRUE(completions.empty());
  // The two runs add up to 0.31 seconds, just past the 0.3 of the animation.
  loop().runFor(0.02);
  EXPECT_EQ(completions, std::vector<bool>{true});
}

TEST_F(ViewAnimatorTest, ANewerAnimationOfAPropertyInterruptsTheOlder) {
  auto other = std::make_shared<View>(Rect());
  std::vector<std::string> order;
  View::animateWithDuration(
      1, [&] { view->setAlpha(0.5); },
      [&](bool f) { order.push_back(f ? "first done" : "first cut"); });
  View::animateWithDuration(
      1, [&] { other->setAlpha(0.5); },
      [&](bool f) { order.push_back(f ? "other done" : "other cut"); });
  // Half way through, both of the first animations are still running, so the next one on the
  // view's alpha has something to interrupt.
  loop().runFor(0.5);
  View::animateWithDuration(
      1, [&] { view->setAlpha(1); },
      [&](bool f) { order.push_back(f ? "second done" : "second cut"); });
  // Being cut is reported at the next turn of the loop, with no need for the old duration to pass.
  // The animation of the other view is untouched, as interruption goes by view and property
  // together.
  loop().runPending();
  EXPECT_EQ(order, std::vector<std::string>{"first cut"});
  // The other animation is due at 1 second and the second at 1.5, which gives the order expected
  // below.
  loop().runFor(2);
  EXPECT_EQ(order, (std::vector<std::string>{"first cut", "other done", "second done"}));
  EXPECT_EQ(view->alpha(), 1);
}

TEST_F(ViewAnimatorTest, AGroupFinishesWhenItsLastPropertyStops) {
  View::animateWithDuration(
      1,
      [&] {
        view->setAlpha(0.5);
        view->setCenter({1, 1});
      },
      record());
  // Takes only the alpha away from the group above. The group then waits for its center at 1
  // second, and reports false because one of its properties was cut short.
  View::animateWithDuration(0.1, [&] { view->setAlpha(0); }, {});
  loop().runFor(0.5);
  EXPECT_TRUE(completions.empty());  // the center still runs
  loop().runFor(1);
  EXPECT_EQ(completions, std::vector<bool>{false});
}

TEST_F(ViewAnimatorTest, ZeroDurationAndNoChangeStillCompleteOnTheRunLoop) {
  View::animateWithDuration(
      0, [&] { view->setAlpha(0.2); }, record());
  // A block that changes nothing still holds its completion back for the full 0.5 seconds, whereas
  // a zero duration is over at the next turn of the loop.
  View::animateWithDuration(
      0.5, [] {}, record());
  EXPECT_TRUE(completions.empty());
  loop().runPending();
  EXPECT_EQ(completions, std::vector<bool>{true});
  EXPECT_EQ(view->alpha(), 0.2);
  // The empty group's completion is still due here, yet it does not count as a running animation
  // since no property moves.
  EXPECT_FALSE(ViewAnimator::shared().hasRunningAnimations());
  loop().runFor(0.5);
  EXPECT_EQ(completions, (std::vector<bool>{true, true}));
}

TEST_F(ViewAnimatorTest, InterpolatesAfterTheDelayWithTheCurve) {
  ViewAnimator::shared().setInterpolates(true);
  // The delay of 0.5 comes before the duration of 1, so the animation spans 0.5 to 1.5 seconds. At
  // 0.75 a quarter of it is done, and a linear fade from 1 to 0 draws 0.75.
  View::animateWithDuration(1, 0.5, AnimationOptionCurveLinear, [&] { view->setAlpha(0); }, {});
  EXPECT_DOUBLE_EQ(drawnAlpha(*view), 1);
  loop().runFor(0.5);
  EXPECT_DOUBLE_EQ(drawnAlpha(*view), 1);  // still waiting
  EXPECT_TRUE(ViewAnimator::shared().hasRunningAnimations());
  loop().runFor(0.25);
  EXPECT_DOUBLE_EQ(drawnAlpha(*view), 0.75);
  loop().runFor(0.75);
  EXPECT_DOUBLE_EQ(drawnAlpha(*view), 0);
  EXPECT_FALSE(ViewAnimator::shared().hasRunningAnimations());
}

TEST_F(ViewAnimatorTest, CurvesStartAndEndAtTheEnds) {
  for (auto curve : {AnimationCurve::Linear, AnimationCurve::EaseIn, AnimationCurve::EaseOut,
                     AnimationCurve::EaseInOut}) {
    EXPECT_EQ(ViewAnimator::ease(curve, 0), 0);
    EXPECT_EQ(ViewAnimator::ease(curve, 1), 1);
    // Progress past the end is held at 1, so a frame drawn late does not overshoot the target.
    EXPECT_EQ(ViewAnimator::ease(curve, 2), 1);
  }
  EXPECT_LT(ViewAnimator::ease(AnimationCurve::EaseIn, 0.5), 0.5);
  EXPECT_GT(ViewAnimator::ease(AnimationCurve::EaseOut, 0.5), 0.5);
  EXPECT_DOUBLE_EQ(ViewAnimator::ease(AnimationCurve::EaseInOut, 0.5), 0.5);
}

TEST_F(ViewAnimatorTest, BeginningFromTheCurrentStateStartsWhereThePropertyIsDrawn) {
  ViewAnimator::shared().setInterpolates(true);
  View::animateWithDuration(1, 0, AnimationOptionCurveLinear, [&] { view->setAlpha(0); }, {});
  loop().runFor(0.5);
  View::animateWithDuration(1, 0, AnimationOptionCurveLinear | AnimationOptionBeginFromCurrentState,
                            [&] { view->setAlpha(1); }, {});
  // The first fade is half done, so the new one starts from the drawn 0.5 and not from the alpha
  // of 0 that the view already holds.
  EXPECT_DOUBLE_EQ(drawnAlpha(*view), 0.5);
  // Without the option the newer animation starts from the older one's target.
  View::animateWithDuration(1, 0, AnimationOptionCurveLinear, [&] { view->setAlpha(0.2); }, {});
  EXPECT_DOUBLE_EQ(drawnAlpha(*view), 1);
}

TEST_F(ViewAnimatorTest, OlderBeginCommitFormAnimatesFramesOfResizedSubviews) {
  ViewAnimator::shared().setInterpolates(true);
  auto child = std::make_shared<View>(Rect(0, 0, 100, 10));
  child->setAutoresizingMask(FlexibleWidth);
  view->addSubview(child);
  View::beginAnimations();
  View::setAnimationDuration(2);
  View::setAnimationCurve(AnimationCurve::Linear);
  // Resizing the parent autoresizes the child within the same begin and commit pair, so the
  // child's change is recorded as an animation too.
  view->setFrame(Rect(0, 0, 200, 100));
  View::commitAnimations();
  EXPECT_EQ(child->frame(), Rect(0, 0, 200, 10));
  loop().runFor(1);
  auto bounds = ViewAnimator::shared().presentation(child.get(), ViewAnimator::Property::Bounds);
  ASSERT_TRUE(bounds.has_value());
  // Index 2 is the width: half way through 2 seconds, from 100 to 200, it is 150.
  EXPECT_DOUBLE_EQ(bounds->v[2], 150);
}

TEST_F(ViewAnimatorTest, AViewThatGoesAwayEndsItsAnimations) {
  View::animateWithDuration(
      1, [&] { view->setAlpha(0); }, record());
  // The fixture holds the only owning pointer, so this destroys the view. Its animation ends
  // without waiting out the second, and the completion is told true, not false as for an
  // interruption.
  view.reset();
  loop().runPending();
  EXPECT_EQ(completions, std::vector<bool>{true});
  EXPECT_FALSE(ViewAnimator::shared().hasRunningAnimations());
}

TEST_F(ViewAnimatorTest, ChangesOutsideABlockDoNotAnimate) {
  view->setAlpha(0.3);
  EXPECT_FALSE(ViewAnimator::shared().hasRunningAnimations());
  EXPECT_FALSE(ViewAnimator::shared().isRecording());
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// Runs without the fixture, so it installs the virtual clock and restores the shared state itself.
TEST(ViewAnimatorDrawingTest, AnInterpolatingHostDrawsTheAnimationUnderWay) {
  auto clock = std::make_shared<platform::VirtualClock>();
  platform::Clock::setCurrent(clock);
  ViewAnimator::shared().setInterpolates(true);
  auto window = std::make_shared<Window>(Size{10, 10}, 1);
  window->setBackgroundColor(Color::white());
  auto box = std::make_shared<View>(Rect(0, 0, 10, 10));
  box->setBackgroundColor(Color::black());
  window->addSubview(box);
  // The first snapshot uses up the redraw that the setup asked for; otherwise wantsFrame would be
  // true for that reason alone.
  window->snapshot();
  EXPECT_FALSE(window->wantsFrame());

  View::animateWithDuration(1, 0, AnimationOptionCurveLinear, [&] { box->setAlpha(0); }, {});
  EXPECT_TRUE(window->wantsFrame());
  clock->advance(0.5);
  auto half = window->snapshot();
  // Black at half alpha over white gives about 255 * 0.5 = 127.5 in the lowest channel, with a
  // margin of 2 for rounding.
  EXPECT_NEAR(static_cast<int>(half->pixelAt(5, 5) & 0xFF), 128, 2);
  // The clock now stands at 1.1 seconds, past the end, so the box is fully faded and only the
  // white window shows.
  clock->advance(0.6);
  EXPECT_EQ(window->snapshot()->pixelAt(5, 5), 0xFFFFFFFFu);
  platform::RunLoop::main().runFor(1);
  EXPECT_FALSE(window->wantsFrame());

  // Without interpolation (tests, the headless host) the final value shows at once.
  ViewAnimator::shared().setInterpolates(false);
  View::animateWithDuration(1, [&] { box->setAlpha(1); }, {});
  EXPECT_EQ(window->snapshot()->pixelAt(5, 5), 0xFF000000u);
  // Lets the last animation finish under the virtual clock, so that nothing is left in the shared
  // animator for later tests.
  platform::RunLoop::main().runFor(2);
  platform::Clock::setCurrent(nullptr);
}

}  // namespace
}  // namespace ui
