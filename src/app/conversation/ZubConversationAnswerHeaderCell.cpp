/*
 * Lays out the top row of an answer: a stretchable bubble image sits behind a content view with
 * the same left edge and width, and layout passes put both back there. The focus ring is worked
 * out from the same constants plus the reaches that the conversation sets, so it can extend past
 * the row's own bounds.
 */
#include "app/conversation/ZubConversationAnswerHeaderCell.h"

#include "ui/Image.h"

ZubConversationAnswerHeaderCell::ZubConversationAnswerHeaderCell()
    : ui::TableViewCell(kReuseIdentifier) {
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  setBackgroundView(std::make_shared<ui::View>());
  setSelectedBackgroundView(std::make_shared<ui::View>());
  setClipsToBounds(true);
  setContentMode(ui::ContentMode::Top);
  contentView()->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  auto art = ui::Image::named("answer-background-top");
  bubbleTop_ = std::make_shared<ui::ImageView>(art ? art->stretchable(64, 20) : nullptr);
  bubbleTop_->setFrame(ui::Rect(kBubbleX, 0, kBubbleWidth, bounds().height()));
  bubbleTop_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  // Behind the content view, above the (empty) background views.
  insertSubviewBelow(bubbleTop_, contentView().get());
}

void ZubConversationAnswerHeaderCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  ui::Rect content = contentView()->frame();
  // The base layout has run by now, so this narrowing has the last word; y and height stay as that
  // pass left them.
  contentView()->setFrame(ui::Rect(kBubbleX, content.y(), kBubbleWidth, content.height()));
  bubbleTop_->setFrame(ui::Rect(kBubbleX, 0, kBubbleWidth, bounds().height()));
}

ui::Rect ZubConversationAnswerHeaderCell::focusRingRect() const {
  // With 30 points above, 50 below and a row 100 high, the bubbles span y -30 and height 180; the
  // negative inset then widens that to x 4, y -34, width 312, height 188.
  ui::Rect bubble(kBubbleX, -bubbleAbove_, kBubbleWidth,
                  bubbleAbove_ + bounds().height() + bubbleBelow_);
  return bubble.insetBy(-kFocusRingMargin, -kFocusRingMargin);
}
