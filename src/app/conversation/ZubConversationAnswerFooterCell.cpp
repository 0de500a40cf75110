#include "app/conversation/ZubConversationAnswerFooterCell.h"

#include "app/conversation/ZubConversationModel.h"
#include "app/models/ZubAnswer.h"
#include "ui/Image.h"

namespace {
// The bubble's closing edge: the height of its art.
constexpr double kBubbleBottomHeight = 20;
}  // namespace

ZubConversationAnswerFooterCell::ZubConversationAnswerFooterCell()
    : ui::TableViewCell(kReuseIdentifier) {
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  setBackgroundColor(ui::Color::white());
  setClipsToBounds(true);
  bubbleBottom_ = std::make_shared<ui::ImageView>(
      ui::Image::named("answer-background-bottom")->stretchable(64, 1));
  contentView()->addSubview(bubbleBottom_);
}

double ZubConversationAnswerFooterCell::heightForAnswer(ZubAnswer& answer) {
  // A list's last row already draws a separator; the footer keeps the same closing edge.
  (void)answer;
  return kBubbleBottomHeight;
}

void ZubConversationAnswerFooterCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  bubbleBottom_->setFrame(ui::Rect(8, 0, 304, bounds().height()));
}
