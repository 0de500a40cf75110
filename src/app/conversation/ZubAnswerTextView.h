#pragma once

#include <memory>
#include <string>

#include "ui/text/HtmlRenderOptions.h"
#include "ui/text/StyledText.h"
#include "ui/text/StyledTextView.h"

class ZubAnswer;

// One block of an answer's text, drawn on the answer bubble and grown downwards with its text. The
// HTML of an answer: its display HTML (the cascaded text; "true"/"false" answers with a large yes
// or no line above it, image answers their spoken text) and, while it has nothing to show yet, its
// waiting text. Plain texts (the string table's) are escaped so they show as written; the answer
// service's time-out text is its HTML, rendered as its answers are. Main loop only.
//
//   auto view = std::make_shared<ZubAnswerTextView>(ui::Rect(0, 0, 281, 0), delegate);
//   view->setStyledText(ZubAnswerTextView::styledTextForHtml(ZubAnswerTextView::htmlForAnswer(a)));
//   view->setFrame(view->textFrame());
class ZubAnswerTextView : public ui::StyledTextView {
 public:
  static constexpr double kWidth = 281;

  // A view at `frame` whose links and attachments are made by `delegate` (a weak reference).
  explicit ZubAnswerTextView(const ui::Rect& frame,
                             std::weak_ptr<ui::StyledTextViewDelegate> delegate = {});

  // Whether the answer still waits: its cascaded text is empty or it has no display HTML.
  static bool showsWaitingText(ZubAnswer& answer);
  // The HTML shown for the answer as it is now (a waiting text is chosen afresh).
  static std::string htmlForAnswer(ZubAnswer& answer);
  // `html` rendered with renderOptions().
  static ui::StyledText styledTextForHtml(const std::string& html);
  static ui::HtmlRenderOptions renderOptions();
  // Plain text as HTML that shows it unchanged.
  static std::string escapedHtml(const std::string& text);
};
