#include "app/conversation/ZubConversationRepeaterView.h"

#include <algorithm>
#include <cmath>

#include "app/models/ZubAnswer.h"
#include "ui/Image.h"
#include "ui/TextMeasurer.h"

namespace {

constexpr double kTopMargin = 10;
constexpr double kBottomGap = 8;
constexpr double kPaddingX = 12;
constexpr double kPaddingY = 8;
// The bubble's right edge: the answer bubble's right edge below it.
constexpr double kRightEdge = 312;

ui::Font questionFont() { return ui::Font::systemFont(15); }

}  // namespace

ui::Rect ZubConversationRepeaterView::bubbleFrameForQuestion(const std::string& question) {
  if (question.empty()) return ui::Rect();
  ui::Size text =
      ui::TextMeasurer::current()->sizeOfText(question, questionFont(), {kTextWidth, 10000});
  double width = std::ceil(text.width) + 2 * kPaddingX;
  double height = std::ceil(text.height) + 2 * kPaddingY;
  return ui::Rect(kRightEdge - width, kTopMargin, width, height);
}

double ZubConversationRepeaterView::heightForConversationRepeaterViewForAnswer(ZubAnswer& answer,
                                                                               size_t section) {
  (void)section;
  std::string question = answer.inputText().value_or("");
  if (question.empty()) return 0;
  return bubbleFrameForQuestion(question).maxY() + kBottomGap;
}

std::shared_ptr<ZubConversationRepeaterView>
ZubConversationRepeaterView::conversationRepeaterViewForAnswer(ZubAnswer& answer, size_t section) {
  auto view = std::make_shared<ZubConversationRepeaterView>(answer.inputText().value_or(""));
  view->setFrame(ui::Rect(0, 0, 320, heightForConversationRepeaterViewForAnswer(answer, section)));
  return view;
}

ZubConversationRepeaterView::ZubConversationRepeaterView(const std::string& question)
    : ui::View(ui::Rect(0, 0, 320, 0)) {
  setBackgroundColor(ui::Color::clear());
  setOpaque(false);
  auto art = ui::Image::named("question-background");
  bubble_ = std::make_shared<ui::ImageView>(art ? art->stretchable(8, 8) : nullptr);
  label_ = std::make_shared<ui::Label>();
  label_->setFont(questionFont());
  label_->setTextColor(ui::Color::white());
  label_->setBackgroundColor(ui::Color::clear());
  label_->setNumberOfLines(0);
  label_->setLineBreakMode(ui::LineBreakMode::WordWrap);
  label_->setText(question);
  ui::Rect frame = bubbleFrameForQuestion(question);
  bubble_->setFrame(frame);
  bubble_->setAutoresizingMask(ui::FlexibleLeftMargin);
  bubble_->setHidden(question.empty());
  label_->setFrame(ui::Rect(kPaddingX, kPaddingY, std::max(0.0, frame.width() - 2 * kPaddingX),
                            std::max(0.0, frame.height() - 2 * kPaddingY)));
  bubble_->addSubview(label_);
  addSubview(bubble_);
  setIsAccessibilityElement(!question.empty());
  setAccessibilityLabel(question);
}
