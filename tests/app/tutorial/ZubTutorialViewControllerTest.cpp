/*
 * Drives a tutorial controller inside a real window and main screen on virtual time, and checks
 * what it shows, records and reports. The fixture hands the controller a host whose callbacks
 * write into fixture members, so a test opens the tutorial, calls its methods or sends input to
 * the window, lets the run loop advance with `settle` and then reads those members and the views.
 * Pages lie side by side, 320 points each, so the scroll offset tells which page is in front. The
 * logs in the members grow across repeated opens within one test, while the window and controllers
 * are replaced.
 */
#include "app/tutorial/ZubTutorialViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/MainScreenTestSupport.h"
#include "app/tutorial/ZubTutorialPageBuilder.h"
#include "platform/Preferences.h"
#include "platform/RunLoop.h"
#include "support/TempDir.h"
#include "support/VirtualTimeTest.h"
#include "ui/Button.h"
#include "ui/FixedTextMeasurer.h"
#include "ui/ImageView.h"
#include "ui/KeyEvent.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TextView.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace {

// A main screen of a given height in a window, with a tutorial laid over it as the main screen
// does at launch.
class ZubTutorialViewControllerTest : public testsupport::VirtualTimeTest {
 protected:
  // The measurer, preferences and metrics recorder must be in place before `open`, because
  // building the tutorial measures text, writes preferences and may record events. The preferences
  // live in a temporary directory, so no test sees another's flags.
  void SetUp() override {
    VirtualTimeTest::SetUp();
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    preferences_ = std::make_shared<platform::Preferences>(dir_ / "prefs.json");
    ZubMetricsManager::setSharedInstance(metrics_);
  }

  // The order matters. The fixture's own references go first, then 60 virtual seconds pass so that
  // pending animations and delayed calls finish while the recorder and measurer are still
  // installed. Sixty seconds is longer than the longest blink interval, 39. Only then are the
  // shared instances cleared.
  void TearDown() override {
    nav_.reset();
    tutorial_.reset();
    platform::RunLoop::main().runFor(60);
    ZubMetricsManager::setSharedInstance(nullptr);
    ui::TextMeasurer::setCurrent(nullptr);
    VirtualTimeTest::TearDown();
  }

  // The callbacks capture the fixture and read its members when called, not when the host is made.
  // A test must therefore set `whatsNewText_` or `random_` before `open`, and `main_` must exist
  // by the time the tutorial asks for the main view.
  ZubTutorialViewController::Host host(bool statusBarOverContent) {
    ZubTutorialViewController::Host h;
    h.mainView = [this] { return main_->view(); };
    h.statusBarOverContent = statusBarOverContent;
    h.setIsShowingTutorial = [this](bool showing) { showing_.push_back(showing); };
    h.openHelpPanel = [this] { ++helpPanelsOpened_; };
    // A bare controller is enough here: the tests look at how often it was asked for, with which
    // status bar flag, and whether it was pushed.
    h.makeHelpCategories = [this](bool overContent) -> std::shared_ptr<ui::ViewController> {
      ++categoriesMade_;
      categoriesUnderStatusBar_.push_back(overContent);
      return std::make_shared<ui::ViewController>();
    };
    h.whatsNewText = [this] { return whatsNewText_; };
    h.random = [this] { return random_; };
    h.preferences = preferences_;
    return h;
  }

  // May be called repeatedly in one test; each call replaces the window, main screen and tutorial,
  // but keeps the preferences, the metrics and the counters. The main view gets its frame before
  // the tutorial is made, since the host hands that view out.
  void open(bool showWhatsNew, bool hideWhatsNew, double height = 568,
            bool statusBarOverContent = true) {
    window_ = std::make_shared<ui::Window>(ui::Size{320, height});
    main_ = std::make_shared<ui::ViewController>();
    main_->view()->setFrame(window_->bounds());
    window_->addSubview(main_->view());
    nav_ = ZubTutorialViewController::tutorialNavigationControllerWithWhatsNew(
        showWhatsNew, host(statusBarOverContent), hideWhatsNew);
    tutorial_ = std::dynamic_pointer_cast<ZubTutorialViewController>(nav_->topViewController());
    // A failed assertion here returns from this helper only; the calling test goes on with a null
    // `tutorial_`.
    ASSERT_NE(tutorial_, nullptr);
    // The navigation controller is added both as a child and as a subview, and the closing tests
    // check that both ties are cut. The layout pass at the end lets a test read frames without
    // waiting.
    main_->addChildViewController(nav_);
    main_->view()->addSubview(nav_->view());
    window_->layoutIfNeeded();
  }

  double x() const { return tutorial_->scrollView()->contentOffset().x; }
  void settle(double seconds = 1) { platform::RunLoop::main().runFor(seconds); }
  // The overlay counts as shown only when fully faded in: a close button at alpha 0.5 gives false,
  // so callers settle first.
  bool overlayShown() const {
    return !tutorial_->closeButton()->isHidden() && tutorial_->closeButton()->alpha() == 1 &&
           !tutorial_->pagerView()->isHidden();
  }
  // Asks for all five page constants. A tutorial opened without the what's-new page has no dot for
  // it, hence the null check.
  std::vector<unsigned> litDots() const {
    std::vector<unsigned> lit;
    for (unsigned page = 0; page < 5; ++page) {
      auto dot = tutorial_->pageDot(page);
      if (dot && dot->isHighlighted()) lit.push_back(page);
    }
    return lit;
  }

  // One drag step of a ribbon by `dx` points, and the ribbon's x afterwards.
  void dragRibbon(const std::shared_ptr<ui::Button>& ribbon, double dx) {
    // The touch starts at the ribbon's present centre, so successive calls add up: -100 and then
    // -80 move 180 points in all. The handler is called directly, so the test itself must send the
    // touch-down before and the touch-up after.
    ui::Point start = ribbon->convertPointToWindow(ribbon->bounds().center());
    auto touch = std::make_shared<ui::Touch>(ribbon, start, 0);
    touch->moveTo(ui::Point{start.x + dx, start.y}, 0);
    ui::Event event{{touch}, 0};
    tutorial_->ribbonDragged(*ribbon, &event);
  }

  testsupport::TempDir dir_;
  std::shared_ptr<mainscreentest::RecordingMetrics> metrics_ =
      std::make_shared<mainscreentest::RecordingMetrics>();
  std::shared_ptr<platform::Preferences> preferences_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> main_;
  std::shared_ptr<ui::NavigationController> nav_;
  std::shared_ptr<ZubTutorialViewController> tutorial_;
  std::optional<std::string> whatsNewText_ = "Maps of the places in answers.";
  uint32_t random_ = 0;
  // Every value the tutorial reported, in order: `{true, false}` means opened once and closed
  // once.
  std::vector<bool> showing_;
  int helpPanelsOpened_ = 0;
  int categoriesMade_ = 0;
  std::vector<bool> categoriesUnderStatusBar_;
};

TEST_F(ZubTutorialViewControllerTest, ItStartsOnThePageItWasOpenedForAndMarksItselfShown) {
  struct Case {
    const char* name;
    bool showWhatsNew;
    bool hideWhatsNew;
    size_t pages;
    double x;
    int maxPage;
    std::vector<unsigned> lit;
    bool overlay;
    double pagerWidth;
  };
  // With the what's-new page the welcome page is second, at x 320; without it, it is first, at x
  // 0. `maxPage` is 1 in both cases. Dropping a page takes 16 points off the pager, from 74 to 58.
  const Case cases[] = {
      {"first run", false, false, 5, 320, 1, {ZubTutorialPageWelcome}, false, 74},
      {"what's new", true, false, 5, 0, 0, {ZubTutorialPageWhatsNew}, true, 74},
      {"from help", false, true, 4, 0, 1, {ZubTutorialPageWelcome}, false, 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both flags are set to the opposite of what is expected below, because the previous round has
    // already changed them.
    preferences_->setBool(false, ZubTutorialViewController::kTutorialShownKey);
    preferences_->setBool(true, ZubTutorialViewController::kWhatsNewShowAtLaunchKey);
    open(c.showWhatsNew, c.hideWhatsNew);
    settle();
    EXPECT_EQ(tutorial_->pageCount(), c.pages);
    EXPECT_EQ(tutorial_->scrollView()->contentSize().width, 320.0 * c.pages);
    EXPECT_EQ(x(), c.x);
    // The content rests 20 points down, below the status bar, so the vertical offset is -20. The
    // other tests pass the same y when they scroll, to keep the pages in that position.
    EXPECT_EQ(tutorial_->scrollView()->contentOffset().y, -20);
    EXPECT_EQ(tutorial_->maxPage(), c.maxPage);
    EXPECT_EQ(litDots(), c.lit);
    EXPECT_EQ(overlayShown(), c.overlay);
    // The pager stays centred at 160 whatever its width: 74 gives x 123 and 58 gives x 131.
    EXPECT_EQ(tutorial_->pagerView()->frame(),
              ui::Rect(160 - c.pagerWidth / 2, 483, c.pagerWidth, 10));
    EXPECT_EQ(tutorial_->pageDot(ZubTutorialPageWhatsNew) == nullptr, c.hideWhatsNew);
    EXPECT_EQ(tutorial_->whatsNewButton() == nullptr, c.hideWhatsNew);
    EXPECT_EQ(tutorial_->helpButton() != nullptr, c.hideWhatsNew);
    EXPECT_TRUE(preferences_->boolForKey(ZubTutorialViewController::kTutorialShownKey));
    EXPECT_FALSE(preferences_->boolForKey(ZubTutorialViewController::kWhatsNewShowAtLaunchKey));
    EXPECT_EQ(showing_, std::vector<bool>{true});
    // The log would otherwise hold one `true` per round and the comparison would fail from the
    // second case on.
    showing_.clear();
  }
}

TEST_F(ZubTutorialViewControllerTest, TheOverlayComesAndGoesWithThePages) {
  open(false, false);
  settle();
  ASSERT_FALSE(overlayShown());
  tutorial_->scrollView()->setContentOffset(ui::Point{640, -20}, false);
  settle();
  EXPECT_TRUE(overlayShown());
  EXPECT_FALSE(tutorial_->nextButton()->isHidden());
  EXPECT_EQ(litDots(), std::vector<unsigned>{ZubTutorialPageNaturalLanguage});

  // x 1280 is the fifth and last page, where there is nothing to continue to.
  tutorial_->scrollView()->setContentOffset(ui::Point{1280, -20}, false);
  settle();
  EXPECT_TRUE(tutorial_->nextButton()->isHidden());
  // Another report from the thanks page leaves "Continue" away.
  tutorial_->scrollView()->setContentOffset(ui::Point{1279, -20}, false);
  settle();
  EXPECT_TRUE(tutorial_->nextButton()->isHidden());

  // Going back a page must bring the button back at full alpha, not merely unhide it.
  tutorial_->scrollView()->setContentOffset(ui::Point{960, -20}, false);
  settle();
  EXPECT_FALSE(tutorial_->nextButton()->isHidden());
  EXPECT_EQ(tutorial_->nextButton()->alpha(), 1);
  EXPECT_EQ(tutorial_->maxPage(), 3);
}

TEST_F(ZubTutorialViewControllerTest, ContinueStepsWholePagesAndStopsAtTheLast) {
  open(false, true);
  settle();
  std::vector<double> seen;
  // Four pages end at x 960, so the fourth and fifth calls have nowhere to go and must leave the
  // offset alone.
  for (int i = 0; i < 5; ++i) {
    tutorial_->next();
    settle();
    seen.push_back(x());
  }
  EXPECT_EQ(seen, (std::vector<double>{320, 640, 960, 960, 960}));
  // 500 lies between the pages at 320 and 640. `next` does nothing from such an offset, which is
  // why every gesture has to end exactly on a page.
  tutorial_->scrollView()->setContentOffset(ui::Point{500, -20}, false);
  tutorial_->next();
  settle();
  EXPECT_EQ(x(), 500);
}

// A horizontal wheel or touchpad gesture over the pages turns one page and leaves them resting on
// it, so that "Continue" goes on from there.
TEST_F(ZubTutorialViewControllerTest, AWheelGestureTurnsOnePageAndContinueGoesOn) {
  struct Case {
    const char* name;
    int steps;
    double dx;
    double turnedTo;
  };
  // The swipe adds up to 25 × 9 = 225 points and still turns just one page, as the single 40-point
  // notch does. A lone 5-point step falls back to where it began.
  const Case cases[] = {
      {"one notch of a wheel", 1, 40, 320},
      {"a touchpad swipe", 25, 9, 320},
      {"a step too small", 1, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(false, true);
    settle();
    const double y = tutorial_->scrollView()->contentOffset().y;
    for (int i = 0; i < c.steps; ++i) {
      window_->scrollWheel({160, 300}, c.dx, 0);
      // Virtual time moves 16 ms between steps, so the swipe arrives as a stream lasting 0.4
      // seconds and not as one jump.
      platform::RunLoop::main().runFor(0.016);
    }
    settle();
    EXPECT_EQ(x(), c.turnedTo);
    EXPECT_EQ(tutorial_->scrollView()->contentOffset().y, y);
    tutorial_->next();
    settle();
    // This fails if the gesture left the pages slightly off, since `next` would then not move
    // them.
    EXPECT_EQ(x(), c.turnedTo + 320);
  }
}

TEST_F(ZubTutorialViewControllerTest, PageRibbonsScrollOnATapAndFollowADrag) {
  open(false, false);
  settle();
  // A down and an up with no drag between them count as a tap, which scrolls to the neighbouring
  // page.
  tutorial_->ribbonTouchDown(*tutorial_->usingButton());
  tutorial_->ribbonTouchUpInside(*tutorial_->usingButton());
  settle();
  EXPECT_EQ(x(), 640);

  tutorial_->scrollToWelcome();
  settle();
  tutorial_->ribbonTouchDown(*tutorial_->whatsNewButton());
  tutorial_->ribbonTouchUpInside(*tutorial_->whatsNewButton());
  settle();
  EXPECT_EQ(x(), 0);

  tutorial_->scrollToWelcome();
  settle();
  tutorial_->ribbonTouchDown(*tutorial_->usingButton());
  dragRibbon(tutorial_->usingButton(), -100);
  // Pulling the ribbon left moves the pages along with it, so the offset grows: 320 + 100 = 420.
  EXPECT_EQ(x(), 420);
  dragRibbon(tutorial_->usingButton(), -80);
  EXPECT_EQ(x(), 500);
  // Lifting the finger outside the ribbon also ends the drag. From 500, which is 180 points past
  // the welcome page, the pages go on to 640.
  tutorial_->ribbonTouchUpOutside(*tutorial_->usingButton());
  settle();
  EXPECT_EQ(x(), 640);
}

TEST_F(ZubTutorialViewControllerTest, TheThanksRibbonOpensTheCategoriesOncePerPull) {
  open(false, false);
  settle();
  auto ribbon = tutorial_->tutorialButton();
  // The ribbon's frame is in the coordinates of the scrolled content: the fifth page starts at
  // 1280 and the ribbon sits 128 points from its right edge, at 1472. The test can therefore pull
  // it without scrolling there first.
  double rest = 4 * 320 + 320 - 128;
  ASSERT_EQ(ribbon->frame().x(), rest);
  tutorial_->ribbonTouchDown(*ribbon);
  dragRibbon(ribbon, 30);  // it cannot be pulled right
  EXPECT_EQ(ribbon->frame().x(), rest);
  dragRibbon(ribbon, -30);
  EXPECT_EQ(ribbon->frame().x(), rest - 30);
  EXPECT_EQ(categoriesMade_, 0);
  dragRibbon(ribbon, -10);  // past 36 points: the categories come
  // This further step of the same pull must not ask for the categories again.
  dragRibbon(ribbon, -10);
  tutorial_->ribbonTouchUpInside(*ribbon);
  settle();
  EXPECT_EQ(categoriesMade_, 1);
  EXPECT_EQ(categoriesUnderStatusBar_, std::vector<bool>{true});  // placed as the tutorial's pages
  // The tutorial stays on the stack beneath the categories, so popping them returns to it.
  EXPECT_EQ(nav_->viewControllers().size(), 2u);

  // A short pull let go after a step back to the right returns.
  nav_->popViewControllerAnimated(false);
  tutorial_->ribbonTouchDown(*ribbon);
  dragRibbon(ribbon, 10);
  tutorial_->ribbonTouchUpInside(*ribbon);
  settle();
  EXPECT_EQ(ribbon->frame().x(), rest);
  EXPECT_EQ(categoriesMade_, 1);
}

TEST_F(ZubTutorialViewControllerTest, TheWelcomeExamplesRibbonSlidesTheTutorialOutToHelp) {
  open(false, true);
  settle();
  // This ribbon exists only when the tutorial is opened without the what's-new page.
  auto ribbon = tutorial_->helpButton();
  ASSERT_EQ(ribbon->frame().x(), -36);
  tutorial_->ribbonTouchDown(*ribbon);
  dragRibbon(ribbon, -20);  // it cannot be pushed left
  EXPECT_EQ(ribbon->frame().x(), -36);
  // From -36, 30 points lead to -6, still short of the edge. The next 10 reach 4, past zero, and
  // start the slide; the step after that must not start it twice.
  dragRibbon(ribbon, 30);
  EXPECT_EQ(ribbon->frame().x(), -6);
  dragRibbon(ribbon, 10);  // past the page's edge
  dragRibbon(ribbon, 10);
  // Touches are cut off at once, while the slide is still running; the panel and the removal are
  // checked after it has ended.
  EXPECT_FALSE(ribbon->isUserInteractionEnabled());
  settle();
  EXPECT_EQ(helpPanelsOpened_, 1);
  EXPECT_EQ(nav_->view()->superview(), nullptr);
  EXPECT_EQ(nav_->parentViewController(), nullptr);
}

TEST_F(ZubTutorialViewControllerTest, LeavingRecordsHowFarTheUserGot) {
  enum class Leave { Close, ThanksRibbon, WelcomeRibbon };
  struct Case {
    const char* name;
    bool showWhatsNew;
    bool hideWhatsNew;
    std::optional<double> scrollTo;
    Leave leave;
    std::string maxPage;
  };
  // For the close button `maxPage` is a number. Opened from help it begins at 1 although x is 0,
  // and scrolling to 640 makes it 640 / 320 = 2. Leaving by a ribbon records a word instead.
  const Case cases[] = {
      {"closed on the audio page", false, false, 960, Leave::Close, "3"},
      {"closed at once from help", false, true, std::nullopt, Leave::Close, "1"},
      {"closed after scrolling from help", false, true, 640, Leave::Close, "2"},
      {"closed on what's new", true, false, std::nullopt, Leave::Close, "0"},
      {"thanks ribbon", false, false, 1280, Leave::ThanksRibbon, "categories"},
      {"welcome ribbon", false, true, std::nullopt, Leave::WelcomeRibbon, "help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.showWhatsNew, c.hideWhatsNew);
    settle();
    if (c.scrollTo) tutorial_->scrollView()->setContentOffset(ui::Point{*c.scrollTo, -20}, false);
    // The recorder keeps the events of earlier rounds, so each round compares the count before and
    // after leaving and looks at the last event.
    auto dismissals = [this] {
      std::vector<mainscreentest::RecordingMetrics::Recorded> out;
      for (const auto& e : metrics_->recorded(ZubTutorialViewController::kClassName)) {
        if (e.has("TutorialDismissed")) out.push_back(e);
      }
      return out;
    };
    size_t before = dismissals().size();
    if (c.leave == Leave::Close) tutorial_->dismiss();
    if (c.leave == Leave::ThanksRibbon) tutorial_->showHelp(tutorial_->tutorialButton().get());
    if (c.leave == Leave::WelcomeRibbon) tutorial_->showHelp(tutorial_->helpButton().get());
    auto events = dismissals();
    // Checked before `settle`: the event is recorded when leaving starts, not when the animation
    // ends.
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().value("TutorialDismissed"), "1");
    EXPECT_EQ(events.back().value("maxPage"), c.maxPage);
    settle();
  }
  auto events = metrics_->recorded(ZubTutorialViewController::kClassName);
  size_t whatsNew = 0;
  for (const auto& event : events) whatsNew += event.has("WhatsNew") ? 1 : 0;
  // Counted over all six rounds; only one of them opens on the what's-new page.
  EXPECT_EQ(whatsNew, 1u);
}

TEST_F(ZubTutorialViewControllerTest, ClosingFadesTheTutorialOutAndRemovesIt) {
  open(false, false);
  settle();
  tutorial_->dismiss();
  // The host hears `false` immediately, while the view is still in place and fading.
  EXPECT_EQ(showing_, (std::vector<bool>{true, false}));
  EXPECT_NE(nav_->view()->superview(), nullptr);
  settle();
  EXPECT_EQ(nav_->view()->superview(), nullptr);
  EXPECT_EQ(nav_->parentViewController(), nullptr);
  // The tutorial may go while its timers and delayed calls are pending.
  tutorial_.reset();
  nav_.reset();
  settle(60);
}

TEST_F(ZubTutorialViewControllerTest, EscapeLeavesAsTheCloseButtonsDo) {
  open(false, false);
  settle();
  // Sent to the window, so this also covers the key finding its way to the tutorial.
  window_->pressKey(ui::KeyChord{ui::Key::Escape});
  EXPECT_EQ(showing_, (std::vector<bool>{true, false}));
  settle();
  EXPECT_EQ(nav_->view()->superview(), nullptr);
  // Gone, it takes no more keys.
  window_->pressKey(ui::KeyChord{ui::Key::Escape});
  EXPECT_EQ(showing_, (std::vector<bool>{true, false}));
}

TEST_F(ZubTutorialViewControllerTest, TheMascotBlinksEvery20To39Seconds) {
  // The three values are the bottom, middle and top of the 32-bit range. They fit a scaling onto
  // 20 whole steps: half the range adds 10 to 20, and the largest value adds 19, never 20.
  for (uint32_t random : {0u, 0x80000000u, 0xFFFFFFFFu}) {
    random_ = random;
    open(false, false);
    ASSERT_NE(tutorial_->blinkTimer(), nullptr);
    double expected = random == 0 ? 20 : random == 0x80000000u ? 30 : 39;
    EXPECT_EQ(tutorial_->blinkTimer()->interval(), expected) << random;
    EXPECT_FALSE(tutorial_->bigZubImageView()->isAnimating());
  }
}

// The pages' own numbers for a tall screen under the status bar and a short one without it.
TEST_F(ZubTutorialViewControllerTest, ThePagesAreLaidOutForTheScreen) {
  struct Case {
    double height;
    bool statusBarOverContent;
    double textHeight;
    std::vector<double> exampleTops;
    double ribbonTop;
    double noteSize;
    double secondNoteWidth;
  };
  // The short screen loses 88 points. The text gives up all of them (401 to 313), the examples
  // move up by half (299.5 to 255.5), and the ribbons by 68, which is 88 less the 20 of the status
  // bar.
  const Case cases[] = {
      {568, true, 401, {299.5, 334.5, 369.5}, 404, 14, 150},
      {480, false, 313, {255.5, 290.5, 325.5}, 336, 15, 148},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    open(false, false, c.height, c.statusBarOverContent);
    double W = 320;
    EXPECT_EQ(tutorial_->contentYOffset(), c.statusBarOverContent ? 20 : 0);
    EXPECT_EQ(tutorial_->whatsNewTextView()->frame(), ui::Rect(17, 79, 286, c.textHeight));
    EXPECT_EQ(tutorial_->whatsNewTextView()->text(), *whatsNewText_);
    ASSERT_EQ(tutorial_->exampleLabels().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(tutorial_->exampleLabels()[i]->frame(),
                ui::Rect(2 * W + 28, c.exampleTops[i], 264, 18));
    }
    EXPECT_EQ(tutorial_->usingButton()->frame(), ui::Rect(W + W - 128, c.ribbonTop, 126, 44));
    EXPECT_EQ(tutorial_->whatsNewButton()->frame(), ui::Rect(W + 2, c.ribbonTop, 126, 44));
    // 164 points from 1472 end at 1636, so 36 points of this ribbon hang beyond the page's right
    // edge.
    EXPECT_EQ(tutorial_->tutorialButton()->frame(),
              ui::Rect(4 * W + W - 128, c.ribbonTop, 164, 44));
    EXPECT_EQ(ZubTutorialPageBuilder::thanksNoteSize(tutorial_->contentYOffset()), c.noteSize);
    // A note that does not fit its lines shrinks from there.
    EXPECT_LE(tutorial_->thanksFirstNote()->font().pointSize(), c.noteSize);
    EXPECT_GE(tutorial_->thanksFirstNote()->font().pointSize(), 11);
    EXPECT_EQ(tutorial_->thanksSecondNote()->frame(),
              ui::Rect(4 * W + 28, c.ribbonTop, c.secondNoteWidth, 44));
    EXPECT_EQ(tutorial_->closeButton()->frame(), ui::Rect(135, c.height - 65, 50, 50));
    EXPECT_EQ(tutorial_->nextButton()->frame(), ui::Rect(190, c.height - 44, 130, 44));
    EXPECT_EQ(tutorial_->welcomeCloseButton()->frame(), ui::Rect(W + 135, 290, 50, 50));
  }
}

TEST_F(ZubTutorialViewControllerTest, WithoutAWhatsNewTextThePageIsEmpty) {
  whatsNewText_ = std::nullopt;
  // An absent text neither removes the page nor keeps the tutorial from starting on it.
  open(true, false);
  EXPECT_EQ(tutorial_->whatsNewTextView()->text(), "");
  EXPECT_EQ(x(), 0);
}

}  // namespace
