/*
 * Checks the path from a question picked in the help panel to the query that the main screen
 * queues. The fixture gives the screen a factory for its panel, and the tests call the row
 * selection methods of the panel and its lists directly: a category first, then a question. The
 * outcome is read from queued_, metrics_ and resets_. makeScreenWithHelp has to run before
 * chooseQuestion, which works on screen_.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/composition/ZubScreenHosts.h"
#include "app/help/ZubHelpCategoryViewController.h"
#include "app/help/ZubHelpQuestionsViewController.h"
#include "app/help/ZubHelpViewController.h"
#include "app/main/MainScreenTestSupport.h"
#include "support/TempDir.h"
#include "ui/Button.h"
#include "ui/TableView.h"

namespace {

using mainscreentest::MainScreenFixture;

// The panel over the real main screen: it fades the screen's controls and asks through its
// question client.
class ZubHelpOnMainScreenTest : public MainScreenFixture {
 protected:
  std::shared_ptr<ZubMainViewController> makeScreenWithHelp() {
    auto s = services();
    // The factory must be in the services before the screen exists, so it captures a shared box
    // that is filled once create has returned. Run earlier, it would find an empty pointer. The
    // box holds the screen weakly, so the factory does not keep it alive.
    auto weak = std::make_shared<std::weak_ptr<ZubMainViewController>>();
    s.makeHelpPanel = [this, weak]() -> std::shared_ptr<ZubHelpPanel> {
      auto host = ZubScreenHosts::helpHostFor(*weak);
      // Read from the fixture at each call, so a test can replace the questions before help is
      // opened.
      host.categories = [this] { return categories_; };
      host.preferences = preferences_;
      return ZubHelpViewController::create(host);
    };
    screen_ = ZubMainViewController::create(s);
    *weak = screen_;
    screen_->view();
    settle();
    return screen_;
  }

  // Opens help, the first category and chooses its question `row`.
  void chooseQuestion(size_t row) {
    screen_->showHelp(true);
    settle(1);
    auto panel = std::dynamic_pointer_cast<ZubHelpViewController>(screen_->helpViewController());
    ASSERT_NE(panel, nullptr);
    auto nav = panel->childNavigationController();
    // The panel opens on the category chosen last time, if any.
    if (auto list =
            std::dynamic_pointer_cast<ZubHelpCategoryViewController>(nav->topViewController())) {
      panel->didSelectRowAtIndexPath(*list->tableView(), {0, 0});
    }
    // The top controller is fetched again because choosing a category changes it; where the panel
    // opened on the questions, the step above was skipped.
    auto questions =
        std::dynamic_pointer_cast<ZubHelpQuestionsViewController>(nav->topViewController());
    ASSERT_NE(questions, nullptr);
    questions->didSelectRowAtIndexPath(*questions->tableView(), {0, row});
    settle(1);
  }

  nlohmann::json categories_ = nlohmann::json::parse(
      R"([{"title": "Facts", "description": "Things", "questions": ["Is the Sun a star?"]}])");
  // Declared before preferences_, whose initializer needs the directory's path, and so also
  // destroyed after it.
  testsupport::TempDir dir_;
  std::shared_ptr<platform::Preferences> preferences_ =
      std::make_shared<platform::Preferences>(dir_ / "prefs.json");
};

TEST_F(ZubHelpOnMainScreenTest, AChosenQuestionClosesHelpAndIsAskedAsATutorialQuestion) {
  auto screen = makeScreenWithHelp();
  screen->showHelp(true);
  settle(1);
  auto panel = std::dynamic_pointer_cast<ZubHelpViewController>(screen->helpViewController());
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isOpen());
  EXPECT_DOUBLE_EQ(screen->recordButton()->alpha(), 0);

  auto nav = panel->childNavigationController();
  auto list = std::dynamic_pointer_cast<ZubHelpCategoryViewController>(nav->topViewController());
  ASSERT_NE(list, nullptr);
  panel->didSelectRowAtIndexPath(*list->tableView(), {0, 0});
  auto events = metrics_->recorded("ZubHelpViewController");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().value("TutorialCategorySelected"), "1");
  EXPECT_EQ(events.back().value("type"), "Help");
  EXPECT_EQ(events.back().value("category"), "Facts");

  auto questions =
      std::dynamic_pointer_cast<ZubHelpQuestionsViewController>(nav->topViewController());
  ASSERT_NE(questions, nullptr);
  questions->didSelectRowAtIndexPath(*questions->tableView(), {0, 0});
  settle(1);
  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_EQ(queued_[0].query["inputType"], "TUTORIAL");
  EXPECT_EQ(queued_[0].query["inputTexts"][0]["text"], "Is the Sun a star?");
  EXPECT_FALSE(panel->isOpen());
  // The panel has left the screen's hierarchy, not just been marked closed; the local pointer
  // keeps it alive for these checks.
  EXPECT_EQ(panel->parentViewController(), nullptr);
  EXPECT_DOUBLE_EQ(screen->recordButton()->alpha(), 1);
}

TEST_F(ZubHelpOnMainScreenTest, AChosenQuestionGoesToTheClientAsItIsWritten) {
  const std::string command = ZubMainScreen::kClearStoreCommand;
  // Trimming would change rows 0 and 2. Row 1 is exactly the command that clears the store, and
  // row 2 would become it if trimmed, so acting on the text instead of asking it would show as
  // well.
  const std::string questions[] = {"  Is the Sun a star?\n", command, " " + command};
  categories_[0]["questions"] = questions;
  makeScreenWithHelp();
  for (size_t row = 0; row < std::size(questions); ++row) {
    SCOPED_TRACE(questions[row]);
    // Makes entry 0 this row's query. A failed assertion inside chooseQuestion only leaves that
    // helper, and the size check then ends the test on the empty queue.
    queued_.clear();
    chooseQuestion(row);
    ASSERT_EQ(queued_.size(), 1u);
    EXPECT_EQ(queued_[0].query["inputType"], "TUTORIAL");
    EXPECT_EQ(queued_[0].query["inputTexts"][0]["text"], questions[row]);
  }
  EXPECT_EQ(resets_, 0) << "a help question cleared the conversation";
}

}  // namespace
