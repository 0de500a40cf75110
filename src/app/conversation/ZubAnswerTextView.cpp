/*
 * Turns an answer into HTML and HTML into styled text with one fixed set of options. htmlForAnswer
 * tests for the waiting state first, so the answer's template counts only once there is text to
 * show. Plain strings pass through escapedHtml on their way into the markup, while cascaded text
 * goes in as the HTML it is.
 */
#include "app/conversation/ZubAnswerTextView.h"

#include "app/models/ZubAnswer.h"
#include "platform/StringTable.h"
#include "ui/text/HtmlEscape.h"
#include "ui/text/HtmlRenderer.h"

ZubAnswerTextView::ZubAnswerTextView(const ui::Rect& frame,
                                     std::weak_ptr<ui::StyledTextViewDelegate> delegate)
    : ui::StyledTextView(frame) {
  // The text draws straight on the answer bubble's art.
  setBackgroundColor(ui::Color::clear());
  setAutoresizingMask(ui::FlexibleHeight | ui::FlexibleBottomMargin);
  setDelegate(std::move(delegate));
}

bool ZubAnswerTextView::showsWaitingText(ZubAnswer& answer) {
  return !answer.displayAnswer() || answer.cascadedText().empty();
}

std::string ZubAnswerTextView::htmlForAnswer(ZubAnswer& answer) {
  if (showsWaitingText(answer)) {
    ZubAnswer::WaitingText waiting = answer.waitingText();
    // Escaping a waiting text that is already HTML would show its tags as characters, so only the
    // plain kind is escaped; both end up in grey italics.
    return "<i style='color:#8c8c8e'>" +
           (waiting.isHtml ? waiting.text : escapedHtml(waiting.text)) + "</i>";
  }
  std::string templateName = answer.template_().value_or("");
  std::string cascaded = answer.cascadedText();
  // For "true" the result is the localised word at 36px, a line break, then the cascaded text.
  if (templateName == "true" || templateName == "false") {
    std::string word = platform::StringTable::localizedString(
        templateName == "true" ? "ANSWER_TRUE" : "ANSWER_FALSE");
    return "<span style='font-size: 36px;'>" + escapedHtml(word) + "</span><br />" + cascaded;
  }
  if (templateName == "image" || templateName == "image-list") {
    // The cascaded text is not used here, even when the spoken answer is missing.
    return escapedHtml(answer.spokenAnswer().value_or(""));
  }
  return cascaded;
}

ui::StyledText ZubAnswerTextView::styledTextForHtml(const std::string& html) {
  return ui::HtmlRenderer::styledText(html, renderOptions());
}

ui::HtmlRenderOptions ZubAnswerTextView::renderOptions() {
  ui::HtmlRenderOptions options;
  options.textSizeMultiplier = 1.25;
  options.defaultFontFamily = "Helvetica Neue";
  options.defaultLinkColor = "#2696C0";
  options.defaultTextColor = "#444445";
  options.linkUnderlining = false;
  return options;
}

std::string ZubAnswerTextView::escapedHtml(const std::string& text) {
  // Line breaks are handled explicitly because HTML folds a bare newline into ordinary white
  // space.
  return ui::escapeHtml(text, /*lineBreaks=*/true);
}
