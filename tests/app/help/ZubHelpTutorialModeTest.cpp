// The help categories and a category's questions as pages of the tutorial: the tutorial's look,
// its close button, and a chosen question that ends the tutorial before it is asked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/help/ZubHelpQuestionsViewController.h"
#include "app/help/ZubHelpViewController.h"
#include "app/main/MainScreenTestSupport.h"
#include "app/tutorial/ZubTutorialViewController.h"
#include "platform/Preferences.h"
#include "platform/RunLoop.h"
#include "support/TempDir.h"
#include "support/VirtualTimeTest.h"
#include "ui/FixedTextMeasurer.h"
#include "ui/GradientLayer.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/Window.h"

namespace {

// Builds a whole tutorial over a plain main screen and goes through its thanks ribbon, so the help
// pages are reached as part of the tutorial's own navigation stack. The metrics recorder, the
// preferences and the two vectors filled by the question callback are what the tests read
// afterwards.
class ZubHelpTutorialModeTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    // The shared metrics instance is process-wide; it has to be in place before open(), because
    // following the ribbon is already recorded.
    ZubMetricsManager::setSharedInstance(metrics_);
    preferences_ = std::make_shared<platform::Preferences>(dir_ / "prefs.json");
  }

  void TearDown() override {
    // The fixture lets go of the stack and the panel first, then a minute of virtual time lets
    // pending animations and timers run out. The recorder and the text measurer stay installed
    // until that is over, since such late work may still use them.
    nav_.reset();
    panel_.reset();
    platform::RunLoop::main().runFor(60);
    ZubMetricsManager::setSharedInstance(nullptr);
    ui::TextMeasurer::setCurrent(nullptr);
    VirtualTimeTest::TearDown();
  }

  // A tutorial over a main screen of `height`, with the help categories pushed onto its stack as
  // its thanks ribbon does.
  void open(double height, bool statusBarOverContent = true) {
    window_ = std::make_shared<ui::Window>(ui::Size{320, height});
    main_ = std::make_shared<ui::ViewController>();
    main_->view()->setFrame(window_->bounds());
    window_->addSubview(main_->view());

    ZubHelpViewController::Host help;
    help.mainView = [this] { return main_->view(); };
    // Besides the question, this notes how many tutorial events exist at the very moment of
    // asking. That number is the proof of order: a dismissal recorded later would not be in it.
    help.askQuestion = [this](const std::string& q) {
      asked_.push_back(q);
      // The tutorial has begun to leave: its dismissal is recorded.
      dismissedWhenAsked_.push_back(
          metrics_->recorded(ZubTutorialViewController::kClassName).size());
    };
    help.categories = [] {
      return nlohmann::json::parse(R"([
        {"title": "Facts", "description": "Things", "questions": ["Is the Sun a star?"]},
        {"title": "Fun", "questions": ["Tell me a joke"]}
      ])");
    };
    help.preferences = preferences_;

    ZubTutorialViewController::Host tutorial;
    tutorial.mainView = [this] { return main_->view(); };
    tutorial.preferences = preferences_;
    tutorial.statusBarOverContent = statusBarOverContent;
    // The help host is captured by value because it is a local of open(), while the tutorial keeps
    // this callback in its own host. The panel is marked as a tutorial page and told about the
    // status bar before the stack gets it.
    tutorial.makeHelpCategories = [this, help](bool overContent) {
      panel_ = ZubHelpViewController::create(help);
      panel_->setIsTutorial(true);
      panel_->setStatusBarOverContent(overContent);
      return std::static_pointer_cast<ui::ViewController>(panel_);
    };
    nav_ = ZubTutorialViewController::tutorialNavigationControllerWithWhatsNew(false, tutorial);
    main_->addChildViewController(nav_);
    main_->view()->addSubview(nav_->view());
    window_->layoutIfNeeded();
    auto first = std::dynamic_pointer_cast<ZubTutorialViewController>(nav_->topViewController());
    // Takes the ribbon's route with the button as the sender. It leaves one event under the
    // tutorial's class name, which the tests that count events have to allow for.
    first->showHelp(first->tutorialButton().get());
    settle();
    // A fatal assertion needs a function that returns nothing, so open() hands over its results
    // through nav_ and panel_.
    ASSERT_EQ(nav_->topViewController(), panel_);
  }

  // One second of virtual time, enough for a push, a pop or the tutorial's departure to finish.
  void settle() { platform::RunLoop::main().runFor(1); }

  // Declared before preferences_ and so destroyed after it: the directory outlives the object
  // whose file lies in it.
  testsupport::TempDir dir_;
  std::shared_ptr<mainscreentest::RecordingMetrics> metrics_ =
      std::make_shared<mainscreentest::RecordingMetrics>();
  std::shared_ptr<platform::Preferences> preferences_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> main_;
  std::shared_ptr<ui::NavigationController> nav_;
  std::shared_ptr<ZubHelpViewController> panel_;
  std::vector<std::string> asked_;
  // Runs parallel to asked_: entry i is the number of tutorial events recorded when question i was
  // asked.
  std::vector<size_t> dismissedWhenAsked_;
};

// Under a status bar the page starts 20 points down; without one it starts at the top, as the
// tutorial's own pages do, and grows by those 20 points: the bottom edge stays where it is.
TEST_F(ZubHelpTutorialModeTest, TheCategoriesFillATutorialPageForTheScreen) {
  struct Case {
    double height;
    bool statusBarOverContent;
    ui::Rect page;
    double bubbleTop;
    ui::Rect table;
    double header;
  };
  // With a status bar the tall page ends at 20 + 499 = 519, without one at 0 + 519 = 519. The
  // table keeps its bottom in the same way: 117 + 379 and 97 + 399 are both 496. The 480-point
  // screen ends its page at 431 and its table at 399, and has a header of 12 points.
  const Case cases[] = {
      {568, true, ui::Rect(5, 20, 310, 499), 70, ui::Rect(25, 117, 270, 379), 0},
      {480, true, ui::Rect(5, 20, 310, 411), 70, ui::Rect(25, 117, 270, 282), 12},
      {568, false, ui::Rect(5, 0, 310, 519), 50, ui::Rect(25, 97, 270, 399), 0},
      {480, false, ui::Rect(5, 0, 310, 431), 50, ui::Rect(25, 97, 270, 302), 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << (c.statusBarOverContent ? " under" : " bare"));
    open(c.height, c.statusBarOverContent);
    ASSERT_NE(panel_->tableView(), nullptr);
    EXPECT_EQ(panel_->view()->frame(), ui::Rect(0, 0, 320, c.height));
    // The page card, then the title bubble and its title.
    const auto& views = panel_->view()->subviews();
    // The checks below go by position in the subview list, so a view added behind the card or
    // between these three shifts them.
    ASSERT_GE(views.size(), 3u);
    EXPECT_EQ(views[0]->frame(), c.page);
    EXPECT_EQ(views[1]->frame().y(), c.bubbleTop);
    EXPECT_EQ(views[2]->frame(), views[1]->frame());
    EXPECT_EQ(panel_->tableView()->frame(), c.table);
    auto header = panel_->tableView()->tableHeaderView();
    // A missing header counts as a height of 0, so the tall screen may have none at all.
    EXPECT_EQ(header ? header->frame().height() : 0, c.header);
    ASSERT_NE(panel_->maskLayer(), nullptr);
    // The mask is compared by size alone, as its origin need not be that of the table's frame.
    EXPECT_EQ(panel_->maskLayer()->bounds().size, c.table.size);
    // As a tutorial page the panel makes no navigation controller of its own; its categories push
    // onto the tutorial's stack.
    EXPECT_EQ(panel_->childNavigationController(), nullptr);
    panel_->tableView()->layoutIfNeeded();
    EXPECT_EQ(panel_->tableView()->numberOfRowsInSection(0), 2u);
  }
}

TEST_F(ZubHelpTutorialModeTest, ACategorysQuestionsFillTheSameTutorialPage) {
  struct Case {
    bool statusBarOverContent;
    ui::Rect page;
    ui::Rect table;
  };
  // Here too the bottom edge holds: the table ends at 65 + 426 = 491 under a status bar and at 45
  // + 446 = 491 without.
  const Case cases[] = {
      {true, ui::Rect(5, 20, 310, 499), ui::Rect(16, 65, 288, 426)},
      {false, ui::Rect(5, 0, 310, 519), ui::Rect(16, 45, 288, 446)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statusBarOverContent ? "under a status bar" : "without a status bar");
    open(568, c.statusBarOverContent);
    // The row is chosen by calling the table's delegate method directly, so no touch is involved;
    // the push still needs settle() to finish.
    panel_->didSelectRowAtIndexPath(*panel_->tableView(), {0, 0});
    settle();
    auto list =
        std::dynamic_pointer_cast<ZubHelpQuestionsViewController>(nav_->topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->view()->frame(), ui::Rect(0, 0, 320, 568));
    ASSERT_FALSE(list->view()->subviews().empty());
    EXPECT_EQ(list->view()->subviews().front()->frame(), c.page);
    EXPECT_EQ(list->tableView()->frame(), c.table);
  }
}

TEST_F(ZubHelpTutorialModeTest, ACategoryOpensAsATutorialPageWithoutBeingRemembered) {
  open(568);
  panel_->didSelectRowAtIndexPath(*panel_->tableView(), {0, 0});
  settle();
  auto list = std::dynamic_pointer_cast<ZubHelpQuestionsViewController>(nav_->topViewController());
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isTutorial());
  EXPECT_EQ(list->tableView()->frame(), ui::Rect(16, 65, 288, 426));
  ASSERT_NE(list->tableView()->tableHeaderView(), nullptr);
  EXPECT_EQ(list->tableView()->tableHeaderView()->frame().height(), 120);
  // The saved index is what reopens the ordinary panel on a category, so browsing inside the
  // tutorial must leave no value under this key.
  EXPECT_FALSE(preferences_->objectForKey(ZubHelpViewController::kLastCategoryKey));
  auto events = metrics_->recorded(ZubHelpViewController::kClassName);
  ASSERT_FALSE(events.empty());
  // The event is filed under the help controller's class, not the tutorial's, and names the
  // category by its title rather than its row.
  EXPECT_EQ(events.back().value("type"), "Tutorial");
  EXPECT_EQ(events.back().value("category"), "Facts");

  list->previous();
  settle();
  EXPECT_EQ(nav_->topViewController(), panel_);
}

TEST_F(ZubHelpTutorialModeTest, AChosenQuestionEndsTheTutorialBeforeItIsAsked) {
  open(568);
  panel_->didSelectRowAtIndexPath(*panel_->tableView(), {0, 0});
  settle();
  auto list = std::dynamic_pointer_cast<ZubHelpQuestionsViewController>(nav_->topViewController());
  ASSERT_NE(list, nullptr);
  list->didSelectRowAtIndexPath(*list->tableView(), {0, 0});
  // Checked before settle(): the question goes out within the same call that chose it, while the
  // tutorial is still on its way out.
  EXPECT_EQ(asked_, std::vector<std::string>{"Is the Sun a star?"});
  EXPECT_EQ(dismissedWhenAsked_, std::vector<size_t>{2});  // the thanks ribbon's, then this
  settle();
  // Once the departure is over, the stack has to be gone from both the view tree and the
  // controller tree.
  EXPECT_EQ(nav_->view()->superview(), nullptr);
  EXPECT_EQ(nav_->parentViewController(), nullptr);
}

TEST_F(ZubHelpTutorialModeTest, TheCloseButtonOfTheCategoriesEndsTheTutorial) {
  open(568);
  // The panel passes the close on to the tutorial, which is why the event is looked up under the
  // tutorial's class name.
  panel_->dismissTutorial();
  settle();
  EXPECT_EQ(nav_->view()->superview(), nullptr);
  auto events = metrics_->recorded(ZubTutorialViewController::kClassName);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().value("TutorialDismissed"), "1");
}

}  // namespace
