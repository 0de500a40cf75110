#include "app/conversation/ZubAnswerTextView.h"

#include "app/models/ZubAnswer.h"
#include "platform/StringTable.h"
#include "ui/text/HtmlRenderer.h"

namespace {

bool isOutstanding(ZubAnswer& answer) {
  return !answer.received() || (!answer.displayAnswer() && !answer.spokenAnswer());
}

}  // namespace

std::shared_ptr<ZubAnswerTextView> ZubAnswerTextView::viewForAnswer(ZubAnswer& answer) {
  auto view = std::make_shared<ZubAnswerTextView>(ui::Rect(0, 0, kWidth, 0));
  view->setBackgroundColor(ui::Color::clear());
  view->setStyledText(ui::HtmlRenderer::styledText(htmlForAnswer(answer), renderOptions()));
  view->setFrame(view->textFrame());
  return view;
}

std::string ZubAnswerTextView::htmlForAnswer(ZubAnswer& answer) {
  if (isOutstanding(answer)) {
    return "<i style='color:#8c8c8e'>" + escapedHtml(answer.noResultText()) + "</i>";
  }
  std::optional<std::string> display = answer.displayAnswer();
  if (!display || display->empty()) return escapedHtml(answer.spokenAnswer().value_or(""));
  std::string templateName = answer.template_().value_or("");
  std::string cascaded = answer.cascadedText();
  if (templateName == "true" || templateName == "false") {
    std::string word = platform::StringTable::localizedString(
        templateName == "true" ? "ANSWER_TRUE" : "ANSWER_FALSE");
    return "<span style='font-size: 36px;'>" + escapedHtml(word) + "</span><br />" + cascaded;
  }
  if (templateName == "image" || templateName == "image-list") {
    return escapedHtml(answer.spokenAnswer().value_or(""));
  }
  return cascaded;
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
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\n':
        out += "<br />";
        break;
      default:
        out += c;
    }
  }
  return out;
}
