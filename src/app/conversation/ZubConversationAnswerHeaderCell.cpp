#include "app/conversation/ZubConversationAnswerHeaderCell.h"

#include <algorithm>
#include <cmath>

#include "app/conversation/ZubAnswerTextView.h"
#include "app/models/ZubAnswer.h"
#include "ui/Image.h"
#include "ui/TextMeasurer.h"

namespace {

constexpr double kTopMargin = 10;
constexpr double kQuestionPaddingX = 12;
constexpr double kQuestionPaddingY = 8;
constexpr double kQuestionGap = 8;
constexpr double kTextInsetX = 11;
constexpr double kTextInsetTop = 12;
constexpr double kTextInsetBottom = 4;

ui::Font questionFont() { return ui::Font::systemFont(15); }

}  // namespace

ZubConversationAnswerHeaderCell::ZubConversationAnswerHeaderCell()
    : ui::TableViewCell(kReuseIdentifier) {
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  setBackgroundColor(ui::Color::white());
  setClipsToBounds(true);
  answerBubble_ = std::make_shared<ui::ImageView>(
      ui::Image::named("answer-background-top")->stretchable(64, 20));
  questionBubble_ =
      std::make_shared<ui::ImageView>(ui::Image::named("question-background")->stretchable(8, 8));
  questionLabel_ = std::make_shared<ui::Label>();
  questionLabel_->setFont(questionFont());
  questionLabel_->setTextColor(ui::Color::white());
  questionLabel_->setBackgroundColor(ui::Color::clear());
  questionLabel_->setNumberOfLines(0);
  questionLabel_->setLineBreakMode(ui::LineBreakMode::WordWrap);
  contentView()->addSubview(answerBubble_);
  contentView()->addSubview(questionBubble_);
  questionBubble_->addSubview(questionLabel_);
}

ui::Rect ZubConversationAnswerHeaderCell::questionBubbleFrame(const std::string& question) {
  if (question.empty()) return ui::Rect();
  ui::Size text = ui::TextMeasurer::current()->sizeOfText(question, questionFont(),
                                                          {kQuestionTextWidth, 10000});
  double width = std::ceil(text.width) + 2 * kQuestionPaddingX;
  double height = std::ceil(text.height) + 2 * kQuestionPaddingY;
  return ui::Rect(312 - width, kTopMargin, width, height);
}

double ZubConversationAnswerHeaderCell::answerBubbleTop(const std::string& question,
                                                        bool showsQuestion) {
  if (!showsQuestion || question.empty()) return kTopMargin;
  return questionBubbleFrame(question).maxY() + kQuestionGap;
}

double ZubConversationAnswerHeaderCell::heightForAnswer(ZubAnswer& answer, double textHeight,
                                                        bool showsQuestion) {
  double top = answerBubbleTop(answer.inputText().value_or(""), showsQuestion);
  return std::ceil(top + kTextInsetTop + textHeight + kTextInsetBottom);
}

void ZubConversationAnswerHeaderCell::configure(ZubAnswer& answer,
                                                const std::shared_ptr<ui::View>& textView,
                                                bool showsQuestion) {
  std::string question = answer.inputText().value_or("");
  bool hasQuestion = showsQuestion && !question.empty();
  questionBubble_->setHidden(!hasQuestion);
  if (hasQuestion) {
    ui::Rect bubble = questionBubbleFrame(question);
    questionBubble_->setFrame(bubble);
    questionLabel_->setText(question);
    questionLabel_->setFrame(ui::Rect(kQuestionPaddingX, kQuestionPaddingY,
                                      bubble.width() - 2 * kQuestionPaddingX,
                                      bubble.height() - 2 * kQuestionPaddingY));
  }
  double top = answerBubbleTop(question, showsQuestion);
  answerTop_ = top;
  double height = heightForAnswer(answer, textView ? textView->frame().height() : 0, showsQuestion);
  answerBubble_->setFrame(ui::Rect(8, top, 304, height - top));
  if (textView_ && textView_ != textView && textView_->superview() == contentView()) {
    textView_->removeFromSuperview();
  }
  textView_ = textView;
  if (textView_) {
    ui::Rect frame = textView_->frame();
    textView_->setFrame(
        ui::Rect(8 + kTextInsetX, top + kTextInsetTop, frame.width(), frame.height()));
    contentView()->addSubview(textView_);
  }
  setAccessibilityLabel(answer.speechText());
}

void ZubConversationAnswerHeaderCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  answerBubble_->setFrame(
      ui::Rect(8, answerTop_, 304, std::max(0.0, bounds().height() - answerTop_)));
}
