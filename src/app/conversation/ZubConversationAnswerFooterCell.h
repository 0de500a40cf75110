#pragma once

#include <memory>

#include "ui/ImageView.h"
#include "ui/TableViewCell.h"

class ZubAnswer;

// The last row of an answer's section: closes the answer's bubble. Main loop only.
class ZubConversationAnswerFooterCell : public ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "AnswerFooterCell";

  ZubConversationAnswerFooterCell();

  static double heightForAnswer(ZubAnswer& answer);

  const std::shared_ptr<ui::ImageView>& bubbleBottomView() const { return bubbleBottom_; }

  void layoutSubviews() override;

 private:
  std::shared_ptr<ui::ImageView> bubbleBottom_;
};
