#pragma once

#include <algorithm>
#include <memory>

#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/TableViewCell.h"

class ZubConversationViewController;

// The last row of an answer's section: the bottom of the answer's bubble (304 points wide at
// x 8, behind a content view narrowed to the bubble), in the card look under answers with a time
// or person card (with a watermark at its top right), and optionally the "Good answer" / "Bad
// answer" buttons in the last 44 points of the row, under a bubble that then ends 50 points
// above the row's bottom.
//
// The conversation adds its own subviews to the content view (list background, expand toggle,
// web-search button); prepareForReuse removes them and keeps only the feedback row and the
// watermark. A feedback press goes to the conversation that last filled the cell, through a weak
// reference: once that conversation has gone a press does nothing. Main loop only.
class ZubConversationAnswerFooterCell : public ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "AnswerFooterCell";
  static constexpr double kBubbleX = 8;
  static constexpr double kBubbleWidth = 304;
  // Room under the bubble while the feedback buttons show.
  static constexpr double kFeedbackRoom = 50;
  static constexpr double kFeedbackHeight = 44;
  // The gap between the focus ring and the bubble it goes round (as a plain row's ring keeps
  // from the row's sides).
  static constexpr double kFocusRingMargin = 4;

  ZubConversationAnswerFooterCell();

  bool hasFeedback() const { return hasFeedback_; }
  // Shows or hides the feedback row and ends the bubble 50 points higher while it shows.
  void setHasFeedback(bool hasFeedback);
  bool isSubviewFooter() const { return isSubviewFooter_; }
  // The card look ("subview-footer" and the watermark) or the plain bubble bottom.
  void setIsSubviewFooter(bool isSubviewFooter);

  const std::shared_ptr<ui::View>& feedbackView() const { return feedbackView_; }
  const std::shared_ptr<ui::ImageView>& bubbleBottomView() const { return bubbleBottomView_; }
  const std::shared_ptr<ui::ImageView>& watermarkView() const { return watermarkView_; }
  const std::shared_ptr<ui::Button>& goodAnswerButton() const { return goodButton_; }
  const std::shared_ptr<ui::Button>& badAnswerButton() const { return badButton_; }

  // Where feedback presses go; set by the conversation whenever it fills the cell.
  void setConversationViewController(std::weak_ptr<ZubConversationViewController> controller) {
    controller_ = std::move(controller);
  }
  // Hands a press to the conversation with this cell and the kind (good true, bad false).
  void handleFeedback(bool isGoodFeedback);
  // Whether a rating of the cell's answer is on its way: both buttons take no press meanwhile,
  // and the cell counts as loading content while its feedback row shows (a scripted run waits
  // for the service's verdict and the rating's question).
  bool isRatingOnItsWay() const { return ratingOnItsWay_; }
  void setRatingOnItsWay(bool onItsWay);
  bool isLoadingContent() const override { return hasFeedback_ && ratingOnItsWay_; }

  // How far the bubbles drawn with the row's reach above it (the answer's, through its header row
  // and list rows, and the question's, which the date joins to it); set by the conversation
  // whenever it fills the cell.
  double bubbleAbove() const { return bubbleAbove_; }
  void setBubbleAbove(double points) { bubbleAbove_ = std::max(0.0, points); }
  // While the feedback row shows, the focus ring goes round the buttons' band under the bubble
  // only; without it the row shows nothing but the bubble's end, and the ring goes round the
  // whole of those bubbles, 4 points outside them.
  ui::Rect focusRingRect() const override;

  void prepareForReuse() override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<ui::Button> makeFeedbackButton(const char* title, const char* art, double x,
                                                 bool isGood);
  double bubbleHeight() const;

  bool hasFeedback_ = false;
  bool isSubviewFooter_ = false;
  bool ratingOnItsWay_ = false;
  double bubbleAbove_ = 0;
  std::shared_ptr<ui::View> feedbackView_;
  std::shared_ptr<ui::ImageView> bubbleBottomView_;
  std::shared_ptr<ui::ImageView> watermarkView_;
  std::shared_ptr<ui::Button> goodButton_;
  std::shared_ptr<ui::Button> badButton_;
  std::weak_ptr<ZubConversationViewController> controller_;
};
