#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

class ZubAnswer;

// The question above an answer (the header of its section): the user's words in the user's
// bubble at the right. Laid out for a 320-point wide table. An answer without a question text
// gets a view with no bubble. Main loop only.
//
//   double height = ZubConversationRepeaterView::heightForConversationRepeaterViewForAnswer(
//       *answer, section);
//   auto view = ZubConversationRepeaterView::conversationRepeaterViewForAnswer(*answer, section);
class ZubConversationRepeaterView : public ui::View {
 public:
  // The widest a line of the question may be.
  static constexpr double kTextWidth = 220;

  static std::shared_ptr<ZubConversationRepeaterView> conversationRepeaterViewForAnswer(
      ZubAnswer& answer, size_t section);
  // The height the view needs: its bubble with a margin above and a gap below.
  static double heightForConversationRepeaterViewForAnswer(ZubAnswer& answer, size_t section);
  // The bubble's frame in the view; empty for an empty question.
  static ui::Rect bubbleFrameForQuestion(const std::string& question);

  explicit ZubConversationRepeaterView(const std::string& question);

  const std::shared_ptr<ui::ImageView>& bubbleView() const { return bubble_; }
  const std::shared_ptr<ui::Label>& questionLabel() const { return label_; }

 private:
  std::shared_ptr<ui::ImageView> bubble_;
  std::shared_ptr<ui::Label> label_;
};
