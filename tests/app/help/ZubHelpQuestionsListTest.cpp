/*
 * Drives the list of one category's questions inside a navigation controller, without the help
 * panel around it. The fixture builds the list from JSON text, hooks its choice callback to a
 * vector of asked questions and lays it all out, so the tests can read rows, header and title at
 * once. Values of the wrong type are a recurring subject: they must give no rows or blank rows,
 * and must not be asked.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/help/ZubHelpQuestionsViewController.h"
#include "support/VirtualTimeTest.h"
#include "ui/FixedTextMeasurer.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TableViewCell.h"

namespace {

class ZubHelpQuestionsListTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    // The current measurer is shared by the whole process, so TearDown has to clear it before
    // another test runs.
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
  }
  void TearDown() override {
    ui::TextMeasurer::setCurrent(nullptr);
    VirtualTimeTest::TearDown();
  }

  std::shared_ptr<ZubHelpQuestionsViewController> shown(const char* category) {
    auto list = std::make_shared<ZubHelpQuestionsViewController>(nlohmann::json::parse(category));
    list->setOnChoose([this](const std::string& q) { asked_.push_back(q); });
    nav_ = std::make_shared<ui::NavigationController>();
    nav_->view()->setFrame(ui::Rect(0, 20, 320, 443));
    nav_->setViewControllers({list}, false);
    // Layout is forced, stack first and then table, because no run loop turn follows before the
    // tests read rows and frames.
    nav_->view()->layoutIfNeeded();
    list->tableView()->layoutIfNeeded();
    return list;
  }

  std::shared_ptr<ui::NavigationController> nav_;
  std::vector<std::string> asked_;
};

TEST_F(ZubHelpQuestionsListTest, RowsHeaderAndTitleFollowTheCategory) {
  struct Case {
    const char* name;
    const char* category;
    size_t rows;
    bool header;
    std::string title;
  } cases[] = {
      {"complete", R"({"title": "Facts", "description": "About things", "questions": ["a", "b"]})",
       2, true, "Facts"},
      {"without questions", R"({"title": "Empty", "description": "Nothing"})", 0, true, "Empty"},
      {"questions of the wrong kind", R"({"title": "Odd", "questions": "a"})", 0, false, "Odd"},
      {"without description or title", R"({"questions": ["a"]})", 1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = shown(c.category);
    EXPECT_EQ(list->title(), c.title);
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), c.rows);
    ASSERT_NE(list->tableView()->tableHeaderView(), nullptr);
    // The header view is there even without a description, then with a height of 0, so presence is
    // judged by height and not by null.
    EXPECT_EQ(list->tableView()->tableHeaderView()->frame().height() > 0, c.header);
  }
}

// The rows' bubbles stand 2 x kBubbleInset apart; the description keeps as much room above the
// first bubble instead of touching it.
TEST_F(ZubHelpQuestionsListTest, TheDescriptionStandsAsFarFromTheFirstBubbleAsTheBubblesApart) {
  auto list =
      shown(R"({"title": "Facts", "description": "Ask about things.", "questions": ["a"]})");
  auto header = list->tableView()->tableHeaderView();
  ASSERT_NE(header, nullptr);
  ASSERT_EQ(header->subviews().size(), 1u);
  double descriptionBottom = header->subviews()[0]->frame().maxY();
  EXPECT_GT(descriptionBottom, 0);
  // One inset is enough here: the first row's bubble brings its own inset above it, which makes 2
  // x kBubbleInset in all.
  EXPECT_EQ(header->frame().height() - descriptionBottom,
            ZubHelpQuestionsViewController::kBubbleInset);
}

TEST_F(ZubHelpQuestionsListTest, RowsShowTheirQuestionOnAClearLabel) {
  // The 7 keeps its row, so row numbers still match the array, but its label is blank.
  auto list = shown(R"({"title": "T", "questions": ["Who won?", 7]})");
  auto first = list->tableView()->cellForRowAtIndexPath({0, 0});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->textLabel()->text(), "Who won?");
  EXPECT_TRUE(first->textLabel()->backgroundColor().isClear());
  auto second = list->tableView()->cellForRowAtIndexPath({0, 1});
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->textLabel()->text(), "");
}

TEST_F(ZubHelpQuestionsListTest, ChoosingAQuestionAsksItExactlyAndSkipsOnesThatAreNoText) {
  auto list = shown(R"({"title": "T", "questions": ["  Who won?  ", 7, null]})");
  list->didSelectRowAtIndexPath(*list->tableView(), {0, 0});
  list->didSelectRowAtIndexPath(*list->tableView(), {0, 1});
  list->didSelectRowAtIndexPath(*list->tableView(), {0, 2});
  // Row 9 lies past the three entries and must be ignored like the 7 and the null. That leaves row
  // 0, asked with its outer spaces kept.
  list->didSelectRowAtIndexPath(*list->tableView(), {0, 9});
  EXPECT_EQ(asked_, (std::vector<std::string>{"  Who won?  "}));
}

}  // namespace
