#pragma once

#include <memory>
#include <string>

#include "ui/text/HtmlRenderOptions.h"
#include "ui/text/StyledTextView.h"

class ZubAnswer;

// The text of an answer's bubble: the display HTML (the cascaded text; "true"/"false" answers
// with a large yes or no line above it, image answers their spoken text), the plain spoken text
// when the answer has no display HTML, and while the question is outstanding its waiting text.
// Laid out at kWidth; the view's height is that of its text. Main loop only.
class ZubAnswerTextView : public ui::StyledTextView {
 public:
  static constexpr double kWidth = 281;

  // A view with the answer's text, sized to it.
  static std::shared_ptr<ZubAnswerTextView> viewForAnswer(ZubAnswer& answer);
  // The HTML the view renders for the answer as it is now (a waiting text is chosen afresh).
  static std::string htmlForAnswer(ZubAnswer& answer);
  static ui::HtmlRenderOptions renderOptions();
  // Plain text as HTML that shows it unchanged.
  static std::string escapedHtml(const std::string& text);

  explicit ZubAnswerTextView(const ui::Rect& frame) : ui::StyledTextView(frame) {}
};
