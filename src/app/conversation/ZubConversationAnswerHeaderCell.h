#pragma once

#include <memory>
#include <string>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"

class ZubAnswer;

// The first row of an answer's section: the question as the user's bubble at the right, and
// under it the top of the answer's bubble (304 points wide at x 8) holding the answer's text view.
// The welcome answer shows no question. Main loop only.
class ZubConversationAnswerHeaderCell : public ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "AnswerHeaderCell";
  static constexpr double kQuestionTextWidth = 220;

  ZubConversationAnswerHeaderCell();

  // The row's height for an answer whose text view is `textHeight` high.
  static double heightForAnswer(ZubAnswer& answer, double textHeight, bool showsQuestion);
  // The question bubble's frame in the row, empty for an empty question.
  static ui::Rect questionBubbleFrame(const std::string& question);

  // Shows the answer; `textView` is placed in the bubble (taken from any earlier superview).
  void configure(ZubAnswer& answer, const std::shared_ptr<ui::View>& textView, bool showsQuestion);

  const std::shared_ptr<ui::Label>& questionLabel() const { return questionLabel_; }
  const std::shared_ptr<ui::ImageView>& questionBubble() const { return questionBubble_; }

  void layoutSubviews() override;

 private:
  static double answerBubbleTop(const std::string& question, bool showsQuestion);

  std::shared_ptr<ui::ImageView> questionBubble_;
  std::shared_ptr<ui::Label> questionLabel_;
  std::shared_ptr<ui::ImageView> answerBubble_;
  std::shared_ptr<ui::View> textView_;
  double answerTop_ = 0;
};
