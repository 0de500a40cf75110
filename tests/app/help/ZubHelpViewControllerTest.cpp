/*
 * Drives the help panel as a user would, with touches, keys and a screen reader, over a small main
 * screen in a real window. The fixture supplies the panel's host: callbacks that hand out the
 * fixture's views and data and count or record what the panel asks for. A test sets that data,
 * calls openPanel(), acts, and then calls settle() so that animations finish in virtual time.
 * Results are read from the panel's top, from the alphas of the main screen's controls and from
 * whether the panel has been removed.
 */
#include "app/help/ZubHelpViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/help/ZubHelpCategoryViewController.h"
#include "app/help/ZubHelpPanelDrag.h"
#include "app/help/ZubHelpQuestionsViewController.h"
#include "platform/Preferences.h"
#include "platform/RunLoop.h"
#include "support/TempDir.h"
#include "support/VirtualTimeTest.h"
#include "ui/Accessibility.h"
#include "ui/AccessibleTree.h"
#include "ui/Button.h"
#include "ui/FixedTextMeasurer.h"
#include "ui/GradientLayer.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/KeyEvent.h"
#include "ui/NavigationBar.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

constexpr double kHeight = 568;
// 71 - 568 = -497: the panel hangs above the window with just its bottom strip showing. Open is a
// top of 0.
constexpr double kClosed = ZubHelpPanelDrag::kStripHeight - kHeight;

// The row numbers matter: tests save 0-based indices into this array, so 2 is the last valid one
// and 3 is just past the end. "Maths" has no description.
nlohmann::json threeCategories() {
  return nlohmann::json::parse(R"([
    {"title": "Sports", "description": "Scores and teams", "questions": ["Who won?", "When?"]},
    {"title": "Weather", "description": "Forecasts", "questions": ["Will it rain?"]},
    {"title": "Maths", "questions": ["What is 2+2?"]}
  ])");
}

// A main screen with the three controls the panel fades, in a window, and a panel over it.
class ZubHelpViewControllerTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    window_ = std::make_shared<ui::Window>(ui::Size{320, kHeight});
    main_ = std::make_shared<ui::ViewController>();
    main_->view()->setFrame(window_->bounds());
    window_->addSubview(main_->view());
    // The controls go in before any panel does, so the panel lies above them.
    for (int i = 0; i < 3; ++i) {
      controls_.push_back(std::make_shared<ui::View>(ui::Rect(0, 500, 40, 40)));
      main_->view()->addSubview(controls_.back());
    }
    preferences_ = std::make_shared<platform::Preferences>(dir_ / "prefs.json");
  }

  void TearDown() override {
    // The fixture's reference goes first, then a second of virtual time lets running animations
    // end while the text measurer is still set.
    panel_.reset();
    platform::RunLoop::main().runFor(1);
    ui::TextMeasurer::setCurrent(nullptr);
    VirtualTimeTest::TearDown();
  }

  // The callbacks read the fixture's members when they are called, so a test can change
  // categories_ or random_ right up to openPanel().
  ZubHelpViewController::Host host() {
    ZubHelpViewController::Host h;
    h.mainView = [this] { return main_->view(); };
    h.fadingControls = [this] { return controls_; };
    h.resignQueryField = [this] { ++resigned_; };
    h.askQuestion = [this](const std::string& q) { asked_.push_back(q); };
    h.categories = [this] { return categories_; };
    // A bare controller stands for the tutorial; the tests care about how often one is made and
    // where its view ends up.
    h.makeTutorial = [this]() -> std::shared_ptr<ui::ViewController> {
      ++tutorialsMade_;
      return std::make_shared<ui::ViewController>();
    };
    h.random = [this] { return random_; };
    h.preferences = preferences_;
    return h;
  }

  // What the main screen's showHelp does.
  void openPanel() {
    // Each call makes a new panel and points panel_ at it. In the tests that loop over cases, a
    // panel that was not removed stays on the main screen below the new one, which gets the
    // touches because it was added last.
    panel_ = ZubHelpViewController::create(host());
    main_->addChildViewController(panel_);
    main_->view()->addSubview(panel_->view());
    window_->layoutIfNeeded();
  }

  // Worked out afresh on each call, because the mascot travels with the panel: its window position
  // when open is 497 points below the closed one.
  ui::Point onMascot() const {
    return panel_->zubButton()->convertPointToWindow(panel_->zubButton()->bounds().center());
  }
  double top() const { return panel_->view()->frame().y(); }
  void settle() { platform::RunLoop::main().runFor(1); }
  // Both ties must be cut; a panel out of the view tree but still a child controller would not
  // count as removed.
  bool removed() const { return !panel_->view()->superview() && !panel_->parentViewController(); }

  testsupport::TempDir dir_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> main_;
  std::vector<std::shared_ptr<ui::View>> controls_;
  std::shared_ptr<platform::Preferences> preferences_;
  nlohmann::json categories_ = threeCategories();
  uint32_t random_ = 0;
  int resigned_ = 0;
  int tutorialsMade_ = 0;
  std::vector<std::string> asked_;
  std::shared_ptr<ZubHelpViewController> panel_;
};

TEST_F(ZubHelpViewControllerTest, ANewPanelHangsClosedOverTheMainScreen) {
  openPanel();
  EXPECT_DOUBLE_EQ(top(), kClosed);
  EXPECT_FALSE(panel_->isOpen());
  EXPECT_EQ(resigned_, 1);
  // The strip covers 497 to 568 in the panel's own coordinates, and the mascot at 519 to 559 lies
  // within it, so it shows even when closed.
  EXPECT_EQ(panel_->zubButton()->frame(), ui::Rect(140, 519, 40, 40));
  // The button takes no touches of its own, so taps and drags on the mascot have to be handled
  // outside it.
  EXPECT_FALSE(panel_->zubButton()->isUserInteractionEnabled());
  // The pages end at 20 + 443 = 463, above the strip that starts at 497, so none of them shows
  // while the panel is closed.
  EXPECT_EQ(panel_->childNavigationController()->view()->frame(), ui::Rect(0, 20, 320, 443));
  EXPECT_EQ(panel_->examplesArray().size(), 3u);
}

TEST_F(ZubHelpViewControllerTest, ATapOnTheMascotOpensAndASecondTapClosesAndRemoves) {
  openPanel();
  window_->touchDown(onMascot());
  window_->touchUp(onMascot());
  settle();
  EXPECT_TRUE(panel_->isOpen());
  EXPECT_DOUBLE_EQ(top(), 0);
  for (const auto& c : controls_) EXPECT_DOUBLE_EQ(c->alpha(), 0);
  EXPECT_DOUBLE_EQ(panel_->fakeMuteView()->alpha(), 0);

  // onMascot() is asked again, as the first tap moved the mascot to the bottom of the window.
  window_->touchDown(onMascot());
  window_->touchUp(onMascot());
  settle();
  EXPECT_FALSE(panel_->isOpen());
  EXPECT_TRUE(removed());
  // Closing has to give the controls back in full, or the main screen would be left with faded or
  // invisible ones.
  for (const auto& c : controls_) EXPECT_DOUBLE_EQ(c->alpha(), 1);
  EXPECT_DOUBLE_EQ(panel_->fakeSettingsView()->alpha(), 1);
}

// A screen reader finds the panel's mascot as a button named "Help" whose action opens the panel
// as a tap does; while the panel is open, what it covers is not read.
TEST_F(ZubHelpViewControllerTest, AScreenReaderOpensThePanelByTheMascotAndReadsOnlyThePanel) {
  auto ask = ui::Button::buttonWithType(ui::ButtonType::Custom);
  // At y 520 the button is clear of the closed strip, which reaches down to 71, but lies under the
  // open panel. At index 0 it is also behind the other views.
  ask->setFrame(ui::Rect(6, 520, 74, 45));
  ask->setAccessibilityLabel("Ask");
  main_->view()->insertSubview(ask, 0);
  openPanel();
  ui::AccessibleTree tree(window_);
  tree.update();
  // Searches by name from the root with a stack of node ids. An id that leads to no node is
  // skipped, so the search goes on with the rest.
  auto read = [&](const std::string& name) {
    std::vector<int> pending{tree.rootId()};
    while (!pending.empty()) {
      const ui::AccessibleTree::Node* node = tree.node(pending.back());
      pending.pop_back();
      if (!node) continue;
      if (node->name == name) return true;
      pending.insert(pending.end(), node->children.begin(), node->children.end());
    }
    return false;
  };
  const ui::AccessibleTree::Node* help = tree.nodeOfView(panel_->zubButton().get());
  ASSERT_TRUE(help);
  EXPECT_EQ(help->name, "Help");
  EXPECT_EQ(help->role, ui::AccessibilityRole::PushButton);
  EXPECT_TRUE(read("Ask"));

  ASSERT_TRUE(tree.activate(help->id));
  settle();
  EXPECT_TRUE(panel_->isOpen());
  // The tree shows the state of its last update, so it is refreshed after each change of the panel
  // before anything is read.
  tree.update();
  EXPECT_FALSE(read("Ask")) << "the screen under the panel is still read";
  EXPECT_TRUE(read("Help"));

  // The node is looked up again after the update instead of keeping the earlier pointer and id.
  help = tree.nodeOfView(panel_->zubButton().get());
  ASSERT_TRUE(help);
  ASSERT_TRUE(tree.activate(help->id));
  settle();
  EXPECT_TRUE(removed());
  tree.update();
  EXPECT_TRUE(read("Ask"));
}

TEST_F(ZubHelpViewControllerTest, EscapeClosesAnOpenPanelAsTheMascotDoes) {
  openPanel();
  window_->pressKey(ui::KeyChord{ui::Key::Escape});
  settle();
  EXPECT_FALSE(removed()) << "a closed panel leaves Escape to others";
  window_->touchDown(onMascot());
  window_->touchUp(onMascot());
  settle();
  ASSERT_TRUE(panel_->isOpen());
  window_->pressKey(ui::KeyChord{ui::Key::Escape});
  settle();
  EXPECT_FALSE(panel_->isOpen());
  EXPECT_TRUE(removed());
  for (const auto& c : controls_) EXPECT_DOUBLE_EQ(c->alpha(), 1);
}

// The direction of the final move settles the outcome, wherever the panel is. Moves of 400 and -5
// leave the top at -497 + 400 - 5 = -102, almost open, and it still closes. Opening needs a last
// move above 0, so a move of 0 closes too.
TEST_F(ZubHelpViewControllerTest, TheLastMoveOfADragDecides) {
  struct Case {
    const char* name;
    std::vector<double> moves;  // downward moves of the touch, in order
    bool opens;
  } cases[] = {
      {"pulled down", {100, 100}, true},
      {"pulled far then a little back up", {400, -5}, false},
      {"pushed up from half way", {250, -1}, false},
      {"a last move of nothing", {200, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openPanel();
    ui::Point p = onMascot();
    window_->touchDown(p);
    for (double dy : c.moves) {
      // The moves are steps, while the window wants absolute points, so they are added up in p.
      p.y += dy;
      window_->touchMove(p);
    }
    window_->touchUp(p);
    settle();
    EXPECT_EQ(panel_->isOpen(), c.opens);
    EXPECT_EQ(removed(), !c.opens);
    EXPECT_DOUBLE_EQ(top(), c.opens ? 0 : kClosed);
  }
}

TEST_F(ZubHelpViewControllerTest, DraggingStopsAtBothEndsAndFadesTheControlsHalfWay) {
  openPanel();
  ui::Point p = onMascot();
  window_->touchDown(p);
  // A pull of 2000 from -497 is held at 0, and the next step of -6000 is held at -497.
  window_->touchMove({p.x, p.y + 2000});
  EXPECT_DOUBLE_EQ(top(), 0);
  window_->touchMove({p.x, p.y - 4000});
  EXPECT_DOUBLE_EQ(top(), kClosed);
  // This step is 497 / 2 = 248.5 downward from the previous touch. The panel follows it at once,
  // so the overshoot of the earlier moves is not carried along; only the step since the last touch
  // counts.
  window_->touchMove({p.x, p.y - 4000 - kClosed / 2});
  EXPECT_DOUBLE_EQ(top(), kClosed / 2);
  for (const auto& c : controls_) EXPECT_DOUBLE_EQ(c->alpha(), 0.5);
  // The pictures fade twice as fast as the controls, so at half way they are already gone.
  EXPECT_DOUBLE_EQ(panel_->fakeMuteView()->alpha(), 0);
  EXPECT_DOUBLE_EQ(panel_->fakeSettingsView()->alpha(), 0);
}

TEST_F(ZubHelpViewControllerTest, ATouchOffTheMascotNeitherDragsNorToggles) {
  openPanel();
  // The closed panel covers the top 71 points of the window, so a touch at y 540 starts far below
  // the mascot.
  ui::Point off{30, 540};
  window_->touchDown(off);
  window_->touchMove({30, 640});
  window_->touchUp({30, 640});
  settle();
  EXPECT_FALSE(panel_->isOpen());
  EXPECT_DOUBLE_EQ(top(), kClosed);
  EXPECT_FALSE(removed());
}

TEST_F(ZubHelpViewControllerTest, ACancelledDragEndsLikeOneThatEnds) {
  openPanel();
  ui::Point p = onMascot();
  window_->touchDown(p);
  window_->touchMove({p.x, p.y + 200});
  // The last move was 200 downward, so the cancelled drag finishes by opening, just as a release
  // would.
  window_->cancelTouch();
  settle();
  EXPECT_TRUE(panel_->isOpen());
  EXPECT_DOUBLE_EQ(top(), 0);
  // The next touch starts afresh: a tap now closes.
  window_->touchDown(onMascot());
  window_->touchUp(onMascot());
  settle();
  EXPECT_TRUE(removed());
}

// The counterpart of a cancelled drag: with no move there is no direction to follow, so the panel
// keeps the state it had, open or closed.
TEST_F(ZubHelpViewControllerTest, ACancelledTouchThatNeverMovedIsNoTap) {
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "open panel" : "closed panel");
    openPanel();
    if (open) {
      window_->touchDown(onMascot());
      window_->touchUp(onMascot());
      settle();
      ASSERT_TRUE(panel_->isOpen());
    }
    window_->touchDown(onMascot());
    window_->cancelTouch();
    settle();
    EXPECT_EQ(panel_->isOpen(), open);
    EXPECT_EQ(removed(), false);
    EXPECT_DOUBLE_EQ(top(), open ? 0 : kClosed);
  }
}

// A saved value counts only from 0 to the number of categories minus 1; others leave the panel on
// the category list. INT64_MIN also guards against narrowing: its low 32 bits are all 0, so
// cutting it to 32 bits before the check would turn it into the valid index 0.
TEST_F(ZubHelpViewControllerTest, ThePanelReopensOnTheSavedCategoryOnlyWhenItIsAnIndex) {
  struct Case {
    const char* name;
    std::optional<int64_t> saved;
    size_t stack;
  } cases[] = {
      {"nothing saved", std::nullopt, 1},
      {"a valid index", 1, 2},
      {"the last index", 2, 2},
      {"equal to the count", 3, 1},
      {"negative", -1, 1},
      {"hugely negative", INT64_MIN, 1},
  };
  openPanel();  // the once-per-run clearing has happened
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.saved) {
      preferences_->setInteger(*c.saved, ZubHelpViewController::kLastCategoryKey);
    } else {
      preferences_->removeObjectForKey(ZubHelpViewController::kLastCategoryKey);
    }
    // The saved index is read while a panel is being made, so each case needs a new panel after
    // the preference is set.
    openPanel();
    auto nav = panel_->childNavigationController();
    ASSERT_EQ(nav->viewControllers().size(), c.stack);
    // The bar carries the way back, so it is hidden on the category list and shown once a question
    // list is on top.
    EXPECT_EQ(nav->isNavigationBarHidden(), c.stack == 1);
    if (c.stack == 2) {
      auto list =
          std::dynamic_pointer_cast<ZubHelpQuestionsViewController>(nav->topViewController());
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->typeDictionary(), categories_[static_cast<size_t>(*c.saved)]);
    }
  }
}

TEST_F(ZubHelpViewControllerTest, ChoosingACategoryOpensItsQuestionsAndRemembersItUntilBack) {
  openPanel();
  auto nav = panel_->childNavigationController();
  auto list = std::dynamic_pointer_cast<ZubHelpCategoryViewController>(nav->topViewController());
  ASSERT_NE(list, nullptr);
  auto& table = *list->tableView();
  table.layoutIfNeeded();
  EXPECT_EQ(table.numberOfRowsInSection(0), 3u);
  panel_->didSelectRowAtIndexPath(table, {0, 1});
  auto questions =
      std::dynamic_pointer_cast<ZubHelpQuestionsViewController>(nav->topViewController());
  ASSERT_NE(questions, nullptr);
  EXPECT_EQ(questions->title(), "Weather");
  EXPECT_FALSE(nav->isNavigationBarHidden());
  // The row number is stored as it stands, 1 for "Weather", and not the title.
  EXPECT_EQ(preferences_->integerForKey(ZubHelpViewController::kLastCategoryKey), 1);

  // Popped without animation, so the effects can be checked in the next lines. Going back must
  // forget the category, or the next panel would open on it again.
  nav->popViewControllerAnimated(false);
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_FALSE(preferences_->objectForKey(ZubHelpViewController::kLastCategoryKey));
}

TEST_F(ZubHelpViewControllerTest, ChoosingAQuestionClosesHelpAndAsksIt) {
  openPanel();
  panel_->show();
  settle();
  auto nav = panel_->childNavigationController();
  auto list = std::dynamic_pointer_cast<ZubHelpCategoryViewController>(nav->topViewController());
  panel_->didSelectRowAtIndexPath(*list->tableView(), {0, 0});
  auto questions =
      std::dynamic_pointer_cast<ZubHelpQuestionsViewController>(nav->topViewController());
  ASSERT_NE(questions, nullptr);
  questions->didSelectRowAtIndexPath(*questions->tableView(), {0, 1});
  EXPECT_EQ(asked_, (std::vector<std::string>{"When?"}));
  // The panel counts as closed as soon as the question is asked; its removal comes later, when the
  // closing animation has ended.
  EXPECT_FALSE(panel_->isOpen());
  settle();
  EXPECT_TRUE(removed());
}

TEST_F(ZubHelpViewControllerTest, TheFirstBlinkOnlySchedulesAndIntervalsStayWithin20To39Seconds) {
  struct Case {
    // The expected values fit 20 + random x 20 / 2^32, rounded down: 0x80000000 is half the range
    // and gives 20 + 10 = 30, and the largest value gives 39. A remainder by 20 would give 28 and
    // 35 instead.
    uint32_t random;
    double interval;
  } cases[] = {{0, 20}, {0x80000000u, 30}, {0xFFFFFFFFu, 39}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.random);
    random_ = c.random;
    openPanel();
    auto timer = panel_->blinkTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_DOUBLE_EQ(timer->interval(), c.interval);
    EXPECT_DOUBLE_EQ(timer->tolerance(), 3);
    // Opening a panel sets the timer and nothing more; the mascot must not blink straight away.
    EXPECT_FALSE(panel_->zubButton()->imageView()->isAnimating());
  }
}

TEST_F(ZubHelpViewControllerTest, TheBlinkTimerStopsWithThePanel) {
  openPanel();
  std::weak_ptr<ZubHelpViewController> weak = panel_;
  auto timer = panel_->blinkTimer();
  // The panel was added last, so the last subview is its view. The superview, the parent
  // controller and panel_ all have to let go before the weak pointer can expire.
  main_->view()->subviews().back()->removeFromSuperview();
  panel_->removeFromParentViewController();
  panel_.reset();
  EXPECT_TRUE(weak.expired()) << "the timer holds the panel weakly";
  // The test still owns the timer object, so it can see that the panel's end stopped it rather
  // than merely dropped it.
  EXPECT_FALSE(timer->isValid());
}

TEST_F(ZubHelpViewControllerTest, TheRibbonSlidesTheTutorialInOnATapOrALeftwardDrag) {
  struct Case {
    const char* name;
    // An empty list is a tap. In a drag the last sideways move has to go left: -20 then 5 ends
    // left of the start but presents nothing. The two moves of -20 go past the pull distance and
    // must still make just one tutorial.
    std::vector<double> moves;  // horizontal moves of the touch, in order
    bool endInside;
    bool presents;
  } cases[] = {
      {"a tap", {}, true, true},
      {"dragged left a little", {-10, -10}, true, true},
      {"dragged left, last move right", {-20, 5}, true, false},
      {"dragged right", {30}, true, false},
      {"dragged left and let go outside", {-10}, false, false},
      {"dragged past the pull distance", {-20, -20}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the count starts again for each.
    tutorialsMade_ = 0;
    openPanel();
    panel_->show();
    settle();
    auto list = std::dynamic_pointer_cast<ZubHelpCategoryViewController>(
        panel_->childNavigationController()->topViewController());
    auto ribbon = list->ribbonButton();
    const double rest = list->ribbonRest();
    ASSERT_DOUBLE_EQ(ribbon->frame().x(), rest);
    ui::Point p = ribbon->convertPointToWindow(ribbon->bounds().center());
    window_->touchDown(p);
    for (double dx : c.moves) {
      p.x += dx;
      window_->touchMove(p);
      EXPECT_LE(ribbon->frame().x(), rest) << "never right of its rest position";
    }
    if (!c.endInside) {
      // Only y changes, so the release falls off the ribbon without adding a sideways step.
      p.y -= 300;
      window_->touchMove(p);
    }
    window_->touchUp(p);
    // Read before settle(): the tutorial is made during the touch itself, and the time after that
    // is for sliding.
    EXPECT_EQ(tutorialsMade_, c.presents ? 1 : 0);
    EXPECT_EQ(panel_->isPresentingTutorial(), c.presents);
    settle();
    if (!c.presents) {
      // A ribbon that presented nothing has to slide back, ready for the next try.
      EXPECT_DOUBLE_EQ(ribbon->frame().x(), rest);
    }
  }
}

TEST_F(ZubHelpViewControllerTest,
       OnceTheTutorialSlidesInFurtherRequestsAreIgnoredAndThePanelCloses) {
  openPanel();
  panel_->show();
  settle();
  panel_->presentTutorial();
  // The second request comes while the first tutorial is still sliding in, and must not make
  // another.
  panel_->presentTutorial();
  EXPECT_EQ(tutorialsMade_, 1);
  settle();
  EXPECT_TRUE(removed());
  // The single child left is the tutorial, since the panel has removed itself; an x of 0 shows
  // that the slide has reached its end.
  ASSERT_EQ(main_->childViewControllers().size(), 1u);
  EXPECT_DOUBLE_EQ(main_->childViewControllers().front()->view()->frame().x(), 0);
}

TEST_F(ZubHelpViewControllerTest, LaterBlinksPlayAndScheduleTheNext) {
  // A random value of 0 gives the shortest interval, 20 seconds, so running for exactly 20 reaches
  // the first blink.
  random_ = 0;
  openPanel();
  auto first = panel_->blinkTimer();
  platform::RunLoop::main().runFor(20);
  EXPECT_TRUE(panel_->zubButton()->imageView()->isAnimating());
  ASSERT_NE(panel_->blinkTimer(), nullptr);
  // The next blink gets a timer of its own with its own interval, so the panel must hold a
  // different object afterwards.
  EXPECT_NE(panel_->blinkTimer(), first);
  EXPECT_TRUE(panel_->blinkTimer()->isValid());
}

TEST_F(ZubHelpViewControllerTest, TheCategoryMaskFollowsTheScrolledContent) {
  for (int i = 0; i < 30; ++i) {
    // Added before the panel is made. With 33 rows the list is long enough to be scrolled by the
    // 120 points used below.
    categories_.push_back({{"title", "More " + std::to_string(i)}, {"questions", {"q"}}});
  }
  openPanel();
  panel_->show();
  settle();
  auto list = std::dynamic_pointer_cast<ZubHelpCategoryViewController>(
      panel_->childNavigationController()->topViewController());
  ASSERT_NE(list->maskLayer(), nullptr);
  EXPECT_EQ(list->tableView()->maskLayer(), list->maskLayer());
  list->tableView()->setContentOffset({0, 120});
  // The mask lives in the table's scrolled coordinates, so it has to move by the content offset to
  // stay over the visible part. Left at 0, it would scroll away with the rows.
  EXPECT_EQ(list->maskLayer()->position(), (ui::Point{0, 120}));
}

TEST_F(ZubHelpViewControllerTest, TheSpeakerPictureFollowsTheSettingAndHidesUnderAScreenReader) {
  struct Case {
    const char* name;
    bool vocalizeDisabled;
    bool screenReader;
    const char* picture;
  } cases[] = {
      {"speaking", false, false, "speaker-on"},
      {"silent", true, false, "speaker-off"},
      {"under a screen reader", false, true, "speaker-on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    preferences_->setBool(c.vocalizeDisabled, "vocalizeDisabled");
    // The flag is process-wide. It is set just long enough for the panel to be made and then
    // cleared, so that it reaches neither the next case nor another test.
    ui::Accessibility::setScreenReaderRunning(c.screenReader);
    openPanel();
    ui::Accessibility::setScreenReaderRunning(false);
    EXPECT_EQ(panel_->fakeMuteView()->image(), ui::Image::named(c.picture));
    // Under a screen reader the speaker picture is hidden but still follows the setting, while the
    // settings picture stays visible.
    EXPECT_EQ(panel_->fakeMuteView()->isHidden(), c.screenReader);
    EXPECT_FALSE(panel_->fakeSettingsView()->isHidden());
  }
}

}  // namespace
