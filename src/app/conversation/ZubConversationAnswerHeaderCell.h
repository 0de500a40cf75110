#pragma once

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

  ZubConversationAnswerHeaderCell();

  // The top of the bubble (behind the content view).
  const std::shared_ptr<ui::ImageView>& bubbleTopView() const { return bubbleTop_; }

  // Keeps the content view at x 8 and 304 wide, whatever the table gives the row.
  void layoutSubviews() override;

 private:
  std::shared_ptr<ui::ImageView> bubbleTop_;
};
