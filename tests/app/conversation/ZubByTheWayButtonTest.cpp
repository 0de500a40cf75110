/*
 * Exercises the button that shows a by-the-way item: its size, where a tap leads, and the short
 * colour change after one of its links is followed. item() stores a record and button() makes the
 * view for it and points its question sender at asked_, while opened addresses land in the
 * recording handler, so both outcomes of a tap can be read back. The colour change ends through a
 * delayed call on the main run loop. Tests move time on with runFor, and TearDown drains the loop
 * before the shared handler and measurer are removed.
 */
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/RecordingURLHandler.h"
#include "app/ZubColors.h"
#include "app/ZubURLHandler.h"
#include "app/answers/AnswersTestSupport.h"
#include "app/conversation/ZubConversationByTheWayButton.h"
#include "app/conversation/ZubUnsolicitedByTheWayButton.h"
#include "app/models/ZubByTheWay.h"
#include "platform/RunLoop.h"
#include "ui/FixedTextMeasurer.h"
#include "ui/TextMeasurer.h"
#include "ui/text/LinkButton.h"

namespace {

using apptest::RecordingURLHandler;

// Body text under the fixed measurer: 15 points (12 x 1.25), 7.5 a character, 18 a line.
class ZubByTheWayButtonTest : public answerstest::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    ZubURLHandler::setShared(handler_);
    moc_ = context();
  }
  void TearDown() override {
    // A followed link leaves a restore waiting for a fifth of a second. One second lets it run out
    // now, so that it cannot fire in the middle of a later test.
    platform::RunLoop::main().runFor(1);
    ZubURLHandler::setShared({});
    ui::TextMeasurer::setCurrent(nullptr);
    StoreFixture::TearDown();
  }

  // An absent url and an empty one are different inputs: the empty one still gives the button its
  // chevron, although a tap has nothing to open.
  std::shared_ptr<ZubByTheWay> item(const std::string& text,
                                    std::optional<std::string> url = std::nullopt,
                                    std::optional<std::string> question = std::nullopt) {
    auto btw = insert<ZubByTheWay>(moc_);
    btw->setText(text);
    btw->setUrl(std::move(url));
    btw->setQuestion(std::move(question));
    return btw;
  }
  std::shared_ptr<ZubUnsolicitedByTheWayButton> button(const std::shared_ptr<ZubByTheWay>& btw) {
    auto made = ZubUnsolicitedByTheWayButton::buttonForUnsolicitedByTheWay(btw);
    // The sender captures this fixture, so a button made here must not be tapped once the test
    // object is gone.
    made->setQuestionSender([this](const std::string& question, ZubQueryType type) {
      asked_.emplace_back(question, type);
    });
    return made;
  }
  // The colour of each link of the button's text, in text order.
  static std::vector<platform::Rgba> linkColours(ZubUnsolicitedByTheWayButton& button) {
    std::vector<platform::Rgba> colours;
    const ui::StyledText& text = button.textView()->styledText();
    // The colour is read at the first character of each link, which stands for the whole link.
    for (const auto& link : text.linkRanges()) {
      colours.push_back(text.attributesAt(link.range.location).color.components());
    }
    return colours;
  }

  std::shared_ptr<RecordingURLHandler> handler_ = std::make_shared<RecordingURLHandler>();
  std::shared_ptr<platform::ManagedObjectContext> moc_;
  std::vector<std::pair<std::string, ZubQueryType>> asked_;
};

// The result is rounded up after the addition: a height of 41 gives 20.5 + 11 = 31.5 and so 32,
// and 22.5 gives 22.25 and so 23.
TEST_F(ZubByTheWayButtonTest, ChevronSitsAtHalfTheTextHeightPlus11RoundedUp) {
  const std::pair<double, double> cases[] = {
      {40, 31}, {41, 32}, {18, 20}, {17, 20}, {36, 29}, {22.5, 23}, {0, 11}, {1, 12},
  };
  for (const auto& [text, chevron] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ZubUnsolicitedByTheWayButton::chevronYForTextHeight(text), chevron);
  }
}

// The 35 points are 21 above the text and 14 below it. With a chevron the text ends at 11 + 255 =
// 266, 5 points before the chevron at 271; without one it may run on to 283.
TEST_F(ZubByTheWayButtonTest, ButtonIs35PointsTallerThanItsTextAndShowsAChevronOnlyWhenActionable) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> url;
    std::optional<std::string> question;
    double textWidth;
    bool chevron;
  } cases[] = {
      {"question only", "Ask me more", std::nullopt, "more", 255, true},
      {"url only", "Read on", "https://x.org/", std::nullopt, 255, true},
      {"empty url", "Nothing", "", std::nullopt, 255, true},
      {"neither", "Just so you know", std::nullopt, std::nullopt, 272, false},
      {"two lines", "A remark that runs well past the width of one line", std::nullopt, "q", 255,
       true},
      {"odd height", "<span style=\"font-size:15px\">Bigger</span>", std::nullopt, "q", 255, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = button(item(c.text, c.url, c.question));
    const auto& text = made->textView();
    double h = text->frame().height();
    EXPECT_GT(h, 0);
    EXPECT_EQ(text->frame(), ui::Rect(11, 21, c.textWidth, h));
    EXPECT_EQ(made->frame(), ui::Rect(0, 0, 304, h + 35));
    // Chevron and touch handling go together, and both depend on a url or question being there,
    // not on what it holds: the "empty url" case has both.
    EXPECT_EQ(made->isUserInteractionEnabled(), c.chevron);
    ASSERT_EQ(made->chevronView() != nullptr, c.chevron);
    if (c.chevron) {
      EXPECT_EQ(made->chevronView()->frame().x(), 271);
      EXPECT_EQ(made->chevronView()->frame().y(), std::ceil(h / 2 + 11));
    }
  }
  // One line of 18 and two lines of 36 points.
  EXPECT_EQ(button(item("Ask me more", std::nullopt, "q"))->height(), 53);
  // The text has 50 characters and a 255-point line holds 34, so it breaks after "the" and takes
  // two lines: 36 + 35 = 71.
  EXPECT_EQ(button(item("A remark that runs well past the width of one line", std::nullopt, "q"))
                ->height(),
            71);
  // This height takes no text as input, unlike that of the unsolicited button above.
  EXPECT_EQ(ZubConversationByTheWayButton::byTheWayHeight(), 40);
}

// A non-empty url decides alone: when it does not parse, nothing is opened and the question is not
// asked either. An empty url counts as none, so the question gets its turn. A question that is
// empty or just white space is not sent.
TEST_F(ZubByTheWayButtonTest, TapOpensTheUrlOrElseAsksTheQuestion) {
  struct Case {
    const char* name;
    std::optional<std::string> url;
    std::optional<std::string> question;
    std::vector<std::string> routed;
    std::vector<std::string> asked;
  } cases[] = {
      {"question only", std::nullopt, "who is Ada Lovelace", {}, {"who is Ada Lovelace"}},
      {"url and question", "https://x.org/a", "who is Ada Lovelace", {"https://x.org/a"}, {}},
      {"url only", "https://x.org/b", std::nullopt, {"https://x.org/b"}, {}},
      {"empty url and question", "", "q", {}, {"q"}},
      {"empty url only", "", std::nullopt, {}, {}},
      {"url that is no URL", "not a url", "q", {}, {}},
      {"empty question", std::nullopt, "", {}, {}},
      {"blank question", std::nullopt, " \t\n", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both logs are shared by all cases of the loop, so they are emptied before each tap.
    handler_->routed.clear();
    asked_.clear();
    auto made = button(item("Tap me", c.url, c.question));
    // The event is sent to the button itself, so the outcome does not depend on which view a touch
    // would hit.
    made->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(handler_->routed, c.routed);
    std::vector<std::string> asked;
    for (const auto& [question, type] : asked_) {
      asked.push_back(question);
      EXPECT_EQ(type, ZubQueryTypeBTW);
    }
    EXPECT_EQ(asked, c.asked);
  }
}

// The link has four characters, so it covers x from 11 to 41 and y from 21 to 39, and (20, 30)
// falls on it. The whole text ends at 11 + 13 x 7.5 = 108.5, so x = 150 is inside the text view
// but to the right of its words.
TEST_F(ZubByTheWayButtonTest, WholeBubbleIsOneTargetExceptItsLinks) {
  auto made = button(item("<a href=\"https://x.org/\">link</a> and more", std::nullopt, "q"));
  // With one line the button is 53 points high, so this is y = 48, below the text, which ends at
  // 39.
  double bottom = made->frame().height() - 5;
  auto link = made->hitTest({20, 30}, nullptr);
  ASSERT_TRUE(std::dynamic_pointer_cast<ui::LinkButton>(link));
  EXPECT_EQ(std::static_pointer_cast<ui::LinkButton>(link)->url().absoluteString(),
            "https://x.org/");
  EXPECT_EQ(made->hitTest({150, 30}, nullptr), made);                                    // the text
  EXPECT_EQ(made->hitTest({275, made->chevronView()->frame().y() + 2}, nullptr), made);  // chevron
  EXPECT_EQ(made->hitTest({150, bottom}, nullptr), made);  // the bubble
  EXPECT_EQ(made->hitTest({320, 30}, nullptr), nullptr);   // outside

  // An item a tap does nothing for ignores every touch, its links included.
  auto inert = button(item("<a href=\"https://x.org/\">link</a> and more"));
  // With interaction switched off on the button, hit testing stops there and does not go down to
  // the link.
  EXPECT_EQ(inert->hitTest({20, 30}, nullptr), nullptr);
  EXPECT_EQ(inert->hitTest({150, 30}, nullptr), nullptr);
}

TEST_F(ZubByTheWayButtonTest, FollowedLinkIsWhiteTheOthersGreyBlackUntilAFifthOfASecondLater) {
  auto made =
      button(item("<a href=\"https://x.org/1\">one</a> <a href=\"https://x.org/2\">two</a> "
                  "<a href=\"obid:%5Bx%5D\">three</a>",
                  std::nullopt, "q"));
  auto blue = platform::Rgba(ZubColors::zubBlueColor());
  // This is a copy of the list, so the link buttons stay alive and can be compared by identity
  // after the colours have changed.
  auto links = made->textView()->customViews();
  ASSERT_EQ(links.size(), 3u);
  auto second = std::dynamic_pointer_cast<ui::LinkButton>(links[1]);
  ASSERT_TRUE(second);
  second->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  EXPECT_EQ(handler_->routed, std::vector<std::string>{"https://x.org/2"});
  // The link's own action must not also count as a tap on the button, which would have asked "q".
  EXPECT_TRUE(asked_.empty());
  auto white = ui::Color::white().components();
  auto grey = platform::Rgba(ZubColors::zubGreyBlackColor());
  EXPECT_EQ(linkColours(*made), (std::vector<platform::Rgba>{grey, white, grey}));
  // The pressed link button survives the change of colours.
  EXPECT_EQ(made->textView()->customViews()[1], links[1]);
  // The two waits bracket the fifth of a second: at 0.19 the colours still hold, at 0.21 they are
  // back.
  platform::RunLoop::main().runFor(0.19);
  EXPECT_EQ(linkColours(*made), (std::vector<platform::Rgba>{grey, white, grey}));
  platform::RunLoop::main().runFor(0.02);
  EXPECT_EQ(linkColours(*made), (std::vector<platform::Rgba>{blue, blue, blue}));

  // An entity link goes to the routing like any other link.
  std::dynamic_pointer_cast<ui::LinkButton>(links[2])->sendActionsForControlEvents(
      ui::ControlEventTouchUpInside);
  EXPECT_EQ(handler_->routed.back(), "obid:%5Bx%5D");
  // Without an identifier every link shows as followed.
  made->showActiveLinkForGUID(std::nullopt);
  EXPECT_EQ(linkColours(*made), (std::vector<platform::Rgba>{white, white, white}));
  // The direct call gives the same blue as the delayed one. The restore started by the third link
  // is still waiting here, and by the time it runs the button is gone, as in the next test.
  made->restoreAttributes();
  EXPECT_EQ(linkColours(*made), (std::vector<platform::Rgba>{blue, blue, blue}));
}

TEST_F(ZubByTheWayButtonTest, PendingRestoreOfAButtonGoneDoesNothing) {
  auto made = button(item("<a href=\"https://x.org/1\">one</a>", std::nullopt, "q"));
  std::weak_ptr<ZubUnsolicitedByTheWayButton> weak = made;
  auto link = std::dynamic_pointer_cast<ui::LinkButton>(made->textView()->customViews().at(0));
  link->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  link.reset();
  made.reset();
  // The button dies although its restore is still waiting, so the delayed call must not own it; an
  // owning reference would keep the button alive until the timer fired.
  EXPECT_TRUE(weak.expired());
  platform::RunLoop::main().runFor(1);  // would restore the colours of a destroyed button
}

}  // namespace
