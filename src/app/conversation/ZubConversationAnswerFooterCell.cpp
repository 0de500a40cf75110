/*
 * Builds the footer row from bubble art behind the content view and, inside it, a feedback row and
 * a watermark that start hidden. These views are made once and survive reuse; the setters only
 * show, hide, resize or disable them. The bubble's height depends on both the row's height and
 * whether feedback shows, so it is worked out again on layout and whenever the flag is set. A
 * button press climbs the view tree to the cell, which hands it to the conversation.
 */
#include "app/conversation/ZubConversationAnswerFooterCell.h"

#include <algorithm>
#include <string>

#include "app/ZubColors.h"
#include "app/conversation/ZubConversationViewController.h"
#include "ui/Image.h"

namespace {

// Measured inside the content view, which layoutSubviews makes 304 wide: 38 + 228 + 38 = 304
// centres the row, and two buttons of 114 fill its 228.
constexpr double kFeedbackX = 38;
constexpr double kFeedbackWidth = 228;
constexpr double kFeedbackButtonWidth = 114;

std::shared_ptr<ui::Image> bubbleBottomArt(bool isSubviewFooter) {
  auto art = ui::Image::named(isSubviewFooter ? "subview-footer" : "answer-background-bottom");
  return art ? art->stretchable(64, 1) : nullptr;
}

}  // namespace

ZubConversationAnswerFooterCell::ZubConversationAnswerFooterCell()
    : ui::TableViewCell(kReuseIdentifier) {
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  setBackgroundView(std::make_shared<ui::View>());
  setSelectedBackgroundView(std::make_shared<ui::View>());
  setClipsToBounds(true);
  setContentMode(ui::ContentMode::Top);
  contentView()->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);

  bubbleBottomView_ = std::make_shared<ui::ImageView>(bubbleBottomArt(false));
  bubbleBottomView_->setFrame(ui::Rect(kBubbleX, 0, kBubbleWidth, bounds().height()));
  bubbleBottomView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  // A sibling under the content view and not a child of it, so it draws behind whatever the
  // conversation adds and is not touched by the clean-up in prepareForReuse.
  insertSubviewBelow(bubbleBottomView_, contentView().get());

  double contentHeight = contentView()->bounds().height();
  // Placed from the bottom edge, and the flexible top margin keeps it there as the row grows: a
  // content height of 100 puts it at y 56.
  feedbackView_ = std::make_shared<ui::View>(
      ui::Rect(kFeedbackX, contentHeight - kFeedbackHeight, kFeedbackWidth, kFeedbackHeight));
  feedbackView_->setAutoresizingMask(ui::FlexibleTopMargin);
  feedbackView_->setHidden(true);
  goodButton_ = makeFeedbackButton("Good answer", "good-answer", 0, true);
  badButton_ = makeFeedbackButton("Bad answer", "bad-answer", kFeedbackButtonWidth, false);
  feedbackView_->addSubview(goodButton_);
  feedbackView_->addSubview(badButton_);
  contentView()->addSubview(feedbackView_);

  watermarkView_ = std::make_shared<ui::ImageView>(ui::Image::named("subview-footer-watermark"));
  // Ends at 278 + 24 = 302, two points inside the right edge of the 304-point bubble.
  watermarkView_->setFrame(ui::Rect(278, 0, 24, 24));
  watermarkView_->setHidden(true);
  contentView()->addSubview(watermarkView_);
}

std::shared_ptr<ui::Button> ZubConversationAnswerFooterCell::makeFeedbackButton(const char* title,
                                                                                const char* art,
                                                                                double x,
                                                                                bool isGood) {
  auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
  button->setFrame(ui::Rect(x, 0, kFeedbackButtonWidth, kFeedbackHeight));
  button->setBackgroundImage(ui::Image::named(art), ui::ControlStateNormal);
  // The pressed picture is found by name: "good-answer" goes with "good-answer-highlight".
  button->setBackgroundImage(ui::Image::named(std::string(art) + "-highlight"),
                             ui::ControlStateHighlighted);
  button->setTitle(std::string(title), ui::ControlStateNormal);
  button->setTitleFont(ui::Font::boldSystemFont(11));
  button->setTitleEdgeInsets(ui::EdgeInsets{0, 24, 0, 2});
  button->setTitleColor(ui::Color(ZubColors::zubGreyBlackColor()), ui::ControlStateNormal);
  button->setTitleColor(ui::Color::white(), ui::ControlStateHighlighted);
  button->setAccessibilityLabel(title);
  // The cell does not exist as a shared object yet: the action finds it through the button's
  // ancestors when it runs.
  button->addTarget(
      [isGood](ui::Control& sender, const ui::Event*) {
        for (auto view = sender.superview(); view; view = view->superview()) {
          if (auto* cell = dynamic_cast<ZubConversationAnswerFooterCell*>(view.get())) {
            cell->handleFeedback(isGood);
            return;
          }
        }
      },
      ui::ControlEventTouchUpInside);
  return button;
}

void ZubConversationAnswerFooterCell::handleFeedback(bool isGoodFeedback) {
  auto controller = controller_.lock();
  if (!controller) return;
  controller->handleFeedback(*this, isGoodFeedback);
}

double ZubConversationAnswerFooterCell::bubbleHeight() const {
  double height = bounds().height();
  // A row of 80 points leaves a bubble of 30; one of 40 gives 0, since a negative height is cut
  // off.
  return hasFeedback_ ? std::max(0.0, height - kFeedbackRoom) : height;
}

ui::Rect ZubConversationAnswerFooterCell::focusRingRect() const {
  if (hasFeedback_) {
    // The band of the buttons, from the row's sides less the margin, with the margin a plain
    // row's ring keeps above and below it.
    constexpr double kOver = 3;
    // In a row 100 points high the band is 44, so the ring starts at y 53 and is 50 high. Its top
    // stays 3 points below the bubble, which ends at 50, and its bottom reaches 3 points past the
    // row.
    double band = std::min(kFeedbackHeight, bounds().height());
    return ui::Rect(kBubbleX - kFocusRingMargin, bounds().height() - band - kOver,
                    kBubbleWidth + 2 * kFocusRingMargin, band + 2 * kOver);
  }
  // The row's own top is 0, so what lies above it has a negative y. With 200 points above and a
  // bubble of 30 here, the bubble runs from -200 for 230 points, and the ring from -204 for 238.
  ui::Rect bubble(kBubbleX, -bubbleAbove_, kBubbleWidth, bubbleAbove_ + bubbleHeight());
  return bubble.insetBy(-kFocusRingMargin, -kFocusRingMargin);
}

void ZubConversationAnswerFooterCell::setHasFeedback(bool hasFeedback) {
  hasFeedback_ = hasFeedback;
  feedbackView_->setHidden(!hasFeedback);
  // Comes after hasFeedback_ is stored, because bubbleHeight reads it; the frame changes at once
  // without waiting for a layout pass.
  bubbleBottomView_->setFrame(ui::Rect(kBubbleX, 0, kBubbleWidth, bubbleHeight()));
}

void ZubConversationAnswerFooterCell::setIsSubviewFooter(bool isSubviewFooter) {
  isSubviewFooter_ = isSubviewFooter;
  bubbleBottomView_->setImage(bubbleBottomArt(isSubviewFooter));
  watermarkView_->setHidden(!isSubviewFooter);
}

void ZubConversationAnswerFooterCell::setRatingOnItsWay(bool onItsWay) {
  ratingOnItsWay_ = onItsWay;
  goodButton_->setEnabled(!onItsWay);
  badButton_->setEnabled(!onItsWay);
}

void ZubConversationAnswerFooterCell::prepareForReuse() {
  ui::TableViewCell::prepareForReuse();
  // Otherwise a cell reused while a rating was on its way would show its next answer with disabled
  // buttons.
  setRatingOnItsWay(false);
  feedbackView_->setAlpha(1);
  feedbackView_->setHidden(true);
  bubbleBottomView_->setFrame(ui::Rect(kBubbleX, 0, kBubbleWidth, bounds().height()));
  // Walks a copy of the list, since removeFromSuperview changes the content view's own list during
  // the loop.
  for (const auto& view : std::vector(contentView()->subviews())) {
    if (view != feedbackView_ && view != watermarkView_) view->removeFromSuperview();
  }
}

void ZubConversationAnswerFooterCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  ui::Rect content = contentView()->frame();
  // Must follow the base class's layout, which sets the content view's frame first. Only x and
  // width are replaced, so a child at x 38 lies at 46 in the row.
  contentView()->setFrame(ui::Rect(kBubbleX, content.y(), kBubbleWidth, content.height()));
  bubbleBottomView_->setFrame(ui::Rect(kBubbleX, 0, kBubbleWidth, bubbleHeight()));
}
