/*
 * Pins down the layout, artwork and reuse behaviour of the conversation's footer and header cells
 * on their own, with no conversation or table behind them. The footer tests take a 320-point-wide
 * cell from footerOfHeight, change its flags and compare frames with fixed numbers; views nested
 * inside the cell go through inCell first, and artwork is recognised by showsArt. The header test
 * builds its own cells, one for each row size. Every test makes fresh cells, so no state passes
 * from one to the next.
 */
#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/conversation/ZubConversationAnswerFooterCell.h"
#include "app/conversation/ZubConversationAnswerHeaderCell.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace {

// Whether `view` shows the art named `name` (stretched copies share the art's pixels).
bool showsArt(const std::shared_ptr<ui::ImageView>& view, const char* name) {
  // Missing art, or a view without an image, counts as not showing it, so an absent resource fails
  // the check instead of crashing on a null pointer.
  auto art = ui::Image::named(name);
  return art && view->image() && view->image()->surface() == art->surface();
}

// A footer cell laid out as a row of `height` points.
std::shared_ptr<ZubConversationAnswerFooterCell> footerOfHeight(double height) {
  auto cell = std::make_shared<ZubConversationAnswerFooterCell>();
  cell->setFrame(ui::Rect(0, 0, 320, height));
  cell->layoutIfNeeded();
  return cell;
}

// The rectangle of `view` in `cell`'s coordinates.
ui::Rect inCell(const std::shared_ptr<ui::View>& view, const ui::View& cell) {
  // Starts in the direct superview's coordinates and adds the origin of each superview on the way
  // up. The walk stops before the cell, whose own origin must not count. For a view outside the
  // cell it would run up to the root and give root coordinates.
  ui::Rect frame = view->frame();
  for (auto parent = view->superview(); parent && parent.get() != &cell;
       parent = parent->superview()) {
    frame.origin.x += parent->frame().x();
    frame.origin.y += parent->frame().y();
  }
  return frame;
}

TEST(ZubConversationAnswerFooterCellTest, FeedbackTakesTheLast50PointsAndTheButtonsTheLast44) {
  struct Case {
    double height;
    bool hasFeedback;
    double bubbleHeight;
  };
  // With feedback the bubble gives up 50 points: 64 leaves 14 and 120 leaves 70. A row of 30 would
  // leave -20, so the bubble height must stop at 0. Without feedback the bubble keeps the whole
  // row.
  const Case cases[] = {
      {64, true, 14}, {120, true, 70}, {64, false, 64}, {14, false, 14}, {30, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + (c.hasFeedback ? " with feedback" : ""));
    auto cell = footerOfHeight(c.height);
    cell->setHasFeedback(c.hasFeedback);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->bubbleBottomView()->frame(), ui::Rect(8, 0, 304, c.bubbleHeight));
    EXPECT_EQ(cell->feedbackView()->isHidden(), !c.hasFeedback);
    // The two buttons fill the last 44 points, centred in the 320-point row.
    ui::Rect good = inCell(cell->goodAnswerButton(), *cell);
    ui::Rect bad = inCell(cell->badAnswerButton(), *cell);
    // The buttons hang from the bottom edge even when the row is shorter than they are: a row of
    // 30 puts them at y -14. Their place is checked for hidden feedback too.
    EXPECT_EQ(good, ui::Rect(46, c.height - 44, 114, 44));
    EXPECT_EQ(bad, ui::Rect(160, c.height - 44, 114, 44));
    // The midpoint of the pair: 46 + (274 - 46) / 2 = 160, half of the 320-point row.
    EXPECT_EQ(good.x() + (bad.maxX() - good.x()) / 2, 160);
  }
}

TEST(ZubConversationAnswerFooterCellTest, SwitchingFeedbackOffRestoresTheFullBubble) {
  auto cell = footerOfHeight(80);
  cell->setHasFeedback(true);
  // No layout pass runs between the setter and this check, so setHasFeedback itself has to resize
  // the bubble: 80 - 50 = 30.
  EXPECT_EQ(cell->bubbleBottomView()->frame().height(), 30);
  cell->setHasFeedback(false);
  EXPECT_FALSE(cell->hasFeedback());
  EXPECT_TRUE(cell->feedbackView()->isHidden());
  EXPECT_EQ(cell->bubbleBottomView()->frame(), ui::Rect(8, 0, 304, 80));
  // A later layout pass keeps it so.
  cell->setFrame(ui::Rect(0, 0, 320, 90));
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->bubbleBottomView()->frame(), ui::Rect(8, 0, 304, 90));
}

TEST(ZubConversationAnswerFooterCellTest, ReuseKeepsOnlyTheFeedbackRowAndTheWatermark) {
  auto cell = footerOfHeight(106);
  cell->setIsSubviewFooter(true);
  cell->setHasFeedback(true);
  // Half faded on purpose, so that the reset to full opacity in prepareForReuse can be seen.
  cell->feedbackView()->setAlpha(0.5);
  for (int i = 0; i < 3; ++i) {
    cell->contentView()->addSubview(std::make_shared<ui::Label>(ui::Rect(0, 0, 304, 36)));
  }
  cell->prepareForReuse();
  const auto& subviews = cell->contentView()->subviews();
  // Checked with ASSERT because the next lines index into the list. The order counts as well: the
  // watermark comes after the feedback row and so lies in front of it.
  ASSERT_EQ(subviews.size(), 2u);
  EXPECT_EQ(subviews[0], cell->feedbackView());
  EXPECT_EQ(subviews[1], cell->watermarkView());
  EXPECT_TRUE(cell->feedbackView()->isHidden());
  EXPECT_EQ(cell->feedbackView()->alpha(), 1);
  // The clean-up must stop at the content view's direct children; the feedback row keeps its two
  // buttons.
  EXPECT_EQ(cell->feedbackView()->subviews().size(), 2u);
  // Feedback is off again after reuse, so the bubble is back to 106 points rather than 56.
  EXPECT_EQ(cell->bubbleBottomView()->frame(), ui::Rect(8, 0, 304, 106));
  // The look stays until the conversation sets it again.
  EXPECT_TRUE(cell->isSubviewFooter());
  EXPECT_FALSE(cell->watermarkView()->isHidden());
  EXPECT_TRUE(showsArt(cell->bubbleBottomView(), "subview-footer"));
}

TEST(ZubConversationAnswerFooterCellTest, CardLookShowsTheWatermarkAtTheBubblesTopRight) {
  auto cell = footerOfHeight(40);
  EXPECT_TRUE(showsArt(cell->bubbleBottomView(), "answer-background-bottom"));
  EXPECT_TRUE(cell->watermarkView()->isHidden());
  EXPECT_TRUE(cell->feedbackView()->isHidden());

  cell->setIsSubviewFooter(true);
  EXPECT_TRUE(showsArt(cell->bubbleBottomView(), "subview-footer"));
  EXPECT_TRUE(showsArt(cell->watermarkView(), "subview-footer-watermark"));
  EXPECT_FALSE(cell->watermarkView()->isHidden());
  ui::Rect watermark = inCell(cell->watermarkView(), *cell);
  // The right edge is 286 + 24 = 310, two points inside the bubble's edge at 8 + 304 = 312.
  EXPECT_EQ(watermark, ui::Rect(286, 0, 24, 24));
  EXPECT_LE(watermark.maxX(), cell->bubbleBottomView()->frame().maxX());
  EXPECT_EQ(cell->bubbleBottomView()->image()->capInsets().left, 64);
  EXPECT_EQ(cell->bubbleBottomView()->image()->capInsets().top, 1);

  cell->setIsSubviewFooter(false);
  EXPECT_TRUE(showsArt(cell->bubbleBottomView(), "answer-background-bottom"));
  EXPECT_TRUE(cell->watermarkView()->isHidden());
}

TEST(ZubConversationAnswerFooterCellTest, FeedbackButtonsLookAsDrawnAndIgnoreAGoneConversation) {
  auto cell = footerOfHeight(64);
  struct Case {
    std::shared_ptr<ui::Button> button;
    const char* title;
    const char* art;
  };
  const Case cases[] = {{cell->goodAnswerButton(), "Good answer", "good-answer"},
                        {cell->badAnswerButton(), "Bad answer", "bad-answer"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(c.button->title(ui::ControlStateNormal), c.title);
    EXPECT_EQ(c.button->titleLabel()->font().pointSize(), 11);
    EXPECT_EQ(c.button->titleEdgeInsets(), (ui::EdgeInsets{0, 24, 0, 2}));
    EXPECT_EQ(c.button->titleColor(ui::ControlStateHighlighted), ui::Color::white());
    // Compared with what a new lookup returns, so looking up a name twice has to give equal
    // images.
    EXPECT_EQ(c.button->backgroundImage(ui::ControlStateNormal), ui::Image::named(c.art));
    EXPECT_EQ(c.button->backgroundImage(ui::ControlStateHighlighted),
              ui::Image::named(std::string(c.art) + "-highlight"));
    // No conversation has filled the cell: a press does nothing and changes nothing.
    c.button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_FALSE(cell->hasFeedback());
  }
}

TEST(ZubConversationAnswerHeaderCellTest, ContentViewIsAlwaysTheBubblesWidthAtX8) {
  // The widths run from 200 to 480, yet the expected content width stays 304. In the 200-point row
  // the content therefore reaches x 312, beyond the row's edge.
  const ui::Rect rows[] = {{0, 0, 320, 44}, {0, 0, 320, 260}, {0, 0, 480, 90}, {0, 0, 200, 10}};
  for (const ui::Rect& row : rows) {
    SCOPED_TRACE(row.size.width);
    auto cell = std::make_shared<ZubConversationAnswerHeaderCell>();
    cell->setFrame(row);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->contentView()->frame(), ui::Rect(8, 0, 304, row.height()));
    EXPECT_EQ(cell->bubbleTopView()->frame(), ui::Rect(8, 0, 304, row.height()));
    // Behind the content view.
    const auto& subviews = cell->subviews();
    auto bubble = std::find(subviews.begin(), subviews.end(), cell->bubbleTopView());
    auto content = std::find(subviews.begin(), subviews.end(), cell->contentView());
    EXPECT_LT(bubble, content);
    // A second pass does not move it again.
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    // A layout that shifted the current frame by 8, rather than setting it outright, would have
    // reached x 16 by now.
    EXPECT_EQ(cell->contentView()->frame(), ui::Rect(8, 0, 304, row.height()));
  }
}

}  // namespace
