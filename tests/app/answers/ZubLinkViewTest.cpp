/*
 * Checks the view that a title record makes of itself: a button when links are wanted and the
 * record has a link or an obid, otherwise a label. The fixture inserts titles into a private
 * store, measures text with fixed character sizes so that frames can be worked out by hand, and
 * installs a recording URL handler. Taps go from the button through the record to that handler,
 * whose `routed` list the tests read.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnswersTestSupport.h"
#include "app/RecordingURLHandler.h"
#include "app/ZubColors.h"
#include "app/ZubURLHandler.h"
#include "app/models/ZubSubTitle.h"
#include "app/models/ZubTitle.h"
#include "ui/Button.h"
#include "ui/FixedTextMeasurer.h"
#include "ui/Label.h"

namespace {

using apptest::RecordingURLHandler;

// System font of 10 points under the fixed measurer: 5 points a character, 12 a line.
class ZubLinkViewTest : public answerstest::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // Set before any view is built, since the expected frames follow from this measurer. Both this
    // and the URL handler are shared settings, which TearDown() puts back.
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    ZubURLHandler::setShared(handler_);
    moc_ = context();
  }
  void TearDown() override {
    ZubURLHandler::setShared({});
    ui::TextMeasurer::setCurrent(nullptr);
    StoreFixture::TearDown();
  }

  // A missing link or obid is nullopt. That is not the same as an empty string: an obid of "" is
  // enough to get a button.
  std::shared_ptr<ZubTitle> line(const std::string& text, std::optional<std::string> link,
                                 std::optional<std::string> obid = std::nullopt) {
    auto title = insert<ZubTitle>(moc_);
    title->setText(text);
    title->setLink(std::move(link));
    title->setObid(std::move(obid));
    return title;
  }

  // Fixes what the tests do not vary: a 10 point font, a line height of 20 and the origin (7, 9),
  // which reappear in the expected frames.
  std::shared_ptr<ui::View> view(const std::shared_ptr<ZubTitle>& title, unsigned lines, bool links,
                                 double width = 100) {
    return title->viewWithColor(ui::Color::black(), ui::Color::white(0.5), ui::Color::gray(), 10,
                                20, lines, width, {7, 9}, links);
  }

  // Sends the event a finished touch would send. Given a label, it fails the test and sends
  // nothing.
  static void tap(const std::shared_ptr<ui::View>& view) {
    auto button = std::dynamic_pointer_cast<ui::Button>(view);
    ASSERT_NE(button, nullptr);
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  }

  std::shared_ptr<RecordingURLHandler> handler_ = std::make_shared<RecordingURLHandler>();
  std::shared_ptr<platform::ManagedObjectContext> moc_;
};

TEST_F(ZubLinkViewTest, ALinkIsABlueButtonThatTurnsWhiteWhilePressed) {
  auto button =
      std::dynamic_pointer_cast<ui::Button>(view(line("Paris", "https://a.example/p"), 1, true));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->title(ui::ControlStateNormal), "Paris");
  EXPECT_EQ(button->titleColor(ui::ControlStateNormal), ui::Color(ZubColors::zubBlueColor()));
  EXPECT_EQ(button->titleColor(ui::ControlStateHighlighted), ui::Color::white());
  EXPECT_EQ(button->backgroundColor(), ui::Color::gray());
  EXPECT_EQ(button->contentHorizontalAlignment(), ui::ContentHorizontalAlignment::Left);
  EXPECT_EQ(button->titleLabel()->font(), ui::Font::systemFont(10));
  EXPECT_TRUE(button->accessibilityTraits() & ui::AccessibilityTraitLink);
  // Five characters at 5 points are 25, well below the 100 allowed, so a one-line button shrinks
  // to its text. The height is the given 20, not the measured 12.
  EXPECT_EQ(button->frame(), ui::Rect(7, 9, 25, 20));  // as wide as "Paris"
}

// At 100 points, "aaaa bbbb cccc dddd" (19 characters, 95 points) fits on the first line and
// "eeee" wraps, which makes two lines of 12, or 24. A button keeps the full width of 100 when it
// wraps, while an unlimited label shrinks to 95. A label with a line limit keeps the given 100 by
// 20 even when three lines are allowed.
TEST_F(ZubLinkViewTest, ButtonAndLabelSizes) {
  std::string longText = "aaaa bbbb cccc dddd eeee";  // 24 characters: 120 points on one line
  struct Case {
    const char* name;
    std::optional<std::string> link;
    std::optional<std::string> obid;
    unsigned lines;
    bool links;
    bool isButton;
    ui::Rect frame;
    ui::LineBreakMode mode;
  } cases[] = {
      {"one line, cut to the width", "https://a.example", std::nullopt, 1, true, true,
       ui::Rect(7, 9, 100, 20), ui::LineBreakMode::TruncateTail},
      {"unlimited lines wrap at the width", "https://a.example", std::nullopt, 0, true, true,
       ui::Rect(7, 9, 100, 24), ui::LineBreakMode::WordWrap},
      {"two lines keep the width, fit the height", std::nullopt, "", 2, true, true,
       ui::Rect(7, 9, 100, 24), ui::LineBreakMode::TruncateTail},
      {"no links wanted: a label", "https://a.example", std::nullopt, 1, false, false,
       ui::Rect(7, 9, 100, 20), ui::LineBreakMode::TruncateTail},
      {"neither link nor obid: a label", std::nullopt, std::nullopt, 3, true, false,
       ui::Rect(7, 9, 100, 20), ui::LineBreakMode::TruncateTail},
      {"an unlimited label is sized to its text", std::nullopt, std::nullopt, 0, true, false,
       ui::Rect(7, 9, 95, 24), ui::LineBreakMode::WordWrap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame holds for both kinds of view. Their text settings are read in different places:
    // from the title label of a button, directly from a label.
    auto shown = view(line(longText, c.link, c.obid), c.lines, c.links);
    EXPECT_EQ(shown->frame(), c.frame);
    if (c.isButton) {
      auto button = std::dynamic_pointer_cast<ui::Button>(shown);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->titleLabel()->numberOfLines(), static_cast<int>(c.lines));
      EXPECT_EQ(button->titleLabel()->lineBreakMode(), c.mode);
    } else {
      auto label = std::dynamic_pointer_cast<ui::Label>(shown);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), longText);
      EXPECT_EQ(label->numberOfLines(), static_cast<int>(c.lines));
      EXPECT_EQ(label->lineBreakMode(), c.mode);
      EXPECT_EQ(label->textColor(), ui::Color::black());
      EXPECT_EQ(label->highlightedTextColor(), ui::Color::white(0.5));
      EXPECT_EQ(label->backgroundColor(), ui::Color::gray());
    }
  }
}

// An https link is routed unchanged, plus sign included, but in a "tel:" link each "+" becomes an
// escaped space. An unusable link still reaches the handler, as "", whereas a record without a
// link does not call it at all; {""} and {} keep these two apart.
TEST_F(ZubLinkViewTest, TappingRoutesTheLinkToTheMainScreen) {
  struct Case {
    std::optional<std::string> link;
    std::optional<std::string> obid;
    std::vector<std::string> routed;
  } cases[] = {
      {"https://a.example/x+y", std::nullopt, {"https://a.example/x+y"}},
      {"tel:+44+20+7946", std::nullopt, {"tel:%2044%2020%207946"}},
      {"not a url", std::nullopt, {""}},  // reaches the main screen as nothing
      {std::nullopt, "Q42", {}},          // an entity line without a link: a dead button
      {std::nullopt, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link.value_or("no link"));
    // One handler serves the whole table, so what the previous case routed has to go first.
    handler_->routed.clear();
    tap(view(line("Go", c.link, c.obid), 1, true));
    EXPECT_EQ(handler_->routed, c.routed);
  }
}

TEST_F(ZubLinkViewTest, ATapAfterTheRecordIsGoneDoesNothing) {
  // The title is not kept in a variable, so once the context is reset nothing in the test holds
  // the record, while the button lives on. The tap has to notice that the record is gone.
  auto shown = view(line("Go", "https://a.example"), 1, true);
  moc_.reset();  // the context and its records go
  tap(shown);
  EXPECT_TRUE(handler_->routed.empty());
}

}  // namespace
