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
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/Window.h"

namespace {

class ZubHelpTutorialModeTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    ZubMetricsManager::setSharedInstance(metrics_);
    preferences_ = std::make_shared<platform::Preferences>(dir_ / "prefs.json");
  }

  void TearDown() override {
    nav_.reset();
    panel_.reset();
    platform::RunLoop::main().runFor(60);
    ZubMetricsManager::setSharedInstance(nullptr);
    ui::TextMeasurer::setCurrent(nullptr);
    VirtualTimeTest::TearDown();
  }

  // A tutorial over a main screen of `height`, with the help categories pushed onto its stack as
  // its thanks ribbon does.
  void open(double height) {
    window_ = std::make_shared<ui::Window>(ui::Size{320, height});
    main_ = std::make_shared<ui::ViewController>();
    main_->view()->setFrame(window_->bounds());
    window_->addSubview(main_->view());

    ZubHelpViewController::Host help;
    help.mainView = [this] { return main_->view(); };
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
    tutorial.makeHelpCategories = [this, help]() -> std::shared_ptr<ui::ViewController> {
      panel_ = ZubHelpViewController::create(help);
      panel_->setIsTutorial(true);
      return panel_;
    };
    nav_ = ZubTutorialViewController::tutorialNavigationControllerWithWhatsNew(false, tutorial);
    main_->addChildViewController(nav_);
    main_->view()->addSubview(nav_->view());
    window_->layoutIfNeeded();
    auto first = std::dynamic_pointer_cast<ZubTutorialViewController>(nav_->topViewController());
    first->showHelp(first->tutorialButton().get());
    settle();
    ASSERT_EQ(nav_->topViewController(), panel_);
  }

  void settle() { platform::RunLoop::main().runFor(1); }

  testsupport::TempDir dir_;
  std::shared_ptr<mainscreentest::RecordingMetrics> metrics_ =
      std::make_shared<mainscreentest::RecordingMetrics>();
  std::shared_ptr<platform::Preferences> preferences_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> main_;
  std::shared_ptr<ui::NavigationController> nav_;
  std::shared_ptr<ZubHelpViewController> panel_;
  std::vector<std::string> asked_;
  std::vector<size_t> dismissedWhenAsked_;
};

TEST_F(ZubHelpTutorialModeTest, TheCategoriesFillATutorialPageForTheScreen) {
  struct Case {
    double height;
    ui::Rect table;
    double header;
  };
  const Case cases[] = {
      {568, ui::Rect(25, 117, 270, 379), 0},
      {480, ui::Rect(25, 117, 270, 282), 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    open(c.height);
    ASSERT_NE(panel_->tableView(), nullptr);
    EXPECT_EQ(panel_->view()->frame(), ui::Rect(0, 0, 320, c.height));
    EXPECT_EQ(panel_->tableView()->frame(), c.table);
    auto header = panel_->tableView()->tableHeaderView();
    EXPECT_EQ(header ? header->frame().height() : 0, c.header);
    EXPECT_NE(panel_->maskLayer(), nullptr);
    EXPECT_EQ(panel_->childNavigationController(), nullptr);
    panel_->tableView()->layoutIfNeeded();
    EXPECT_EQ(panel_->tableView()->numberOfRowsInSection(0), 2u);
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
  EXPECT_FALSE(preferences_->objectForKey(ZubHelpViewController::kLastCategoryKey));
  auto events = metrics_->recorded(ZubHelpViewController::kClassName);
  ASSERT_FALSE(events.empty());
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
  EXPECT_EQ(asked_, std::vector<std::string>{"Is the Sun a star?"});
  EXPECT_EQ(dismissedWhenAsked_, std::vector<size_t>{2});  // the thanks ribbon's, then this
  settle();
  EXPECT_EQ(nav_->view()->superview(), nullptr);
  EXPECT_EQ(nav_->parentViewController(), nullptr);
}

TEST_F(ZubHelpTutorialModeTest, TheCloseButtonOfTheCategoriesEndsTheTutorial) {
  open(568);
  panel_->dismissTutorial();
  settle();
  EXPECT_EQ(nav_->view()->superview(), nullptr);
  auto events = metrics_->recorded(ZubTutorialViewController::kClassName);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().value("TutorialDismissed"), "1");
}

}  // namespace
