#pragma once

#include <algorithm>
#include <memory>

#include "ui/ImageView.h"
#include "ui/TableViewCell.h"

// The first row of an answer's section: the top of the answer's bubble, 304 points wide at x 8,
// behind a content view narrowed to the bubble. The conversation fills the content view (the
// answer's text, images, card and map button) and empties it again on every use; the cell keeps
// no state of its own. Main loop only.
class ZubConversationAnswerHeaderCell : public ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "AnswerHeaderCell";
  // The bubble's left edge and width in the row; the content view has the same.
  static constexpr double kBubbleX = 8;
  static constexpr double kBubbleWidth = 304;
  // The gap between the focus ring and the bubble it goes round (as a plain row's ring keeps
  // from the row's sides).
  static constexpr double kFocusRingMargin = 4;

  ZubConversationAnswerHeaderCell();

  // The top of the bubble (behind the content view).
  const std::shared_ptr<ui::ImageView>& bubbleTopView() const { return bubbleTop_; }

  // How far the bubbles drawn with the row's reach above it (the question's, which the date joins
  // to the answer's) and below it (the answer's, through its list rows and the footer row); set
  // by the conversation whenever it fills the cell.
  double bubbleAbove() const { return bubbleAbove_; }
  void setBubbleAbove(double points) { bubbleAbove_ = std::max(0.0, points); }
  double bubbleBelow() const { return bubbleBelow_; }
  void setBubbleBelow(double points) { bubbleBelow_ = std::max(0.0, points); }
  // The focus ring goes round all of those bubbles, 4 points outside them, rather than along the
  // row, so that it crosses none of their edges.
  ui::Rect focusRingRect() const override;

  // Keeps the content view at x 8 and 304 wide, whatever the table gives the row.
  void layoutSubviews() override;

 private:
  std::shared_ptr<ui::ImageView> bubbleTop_;
  double bubbleAbove_ = 0;
  double bubbleBelow_ = 0;
};
