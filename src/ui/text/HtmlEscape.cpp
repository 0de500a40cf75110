/*
 * Escapes text for HTML in a single pass over its bytes, so the "&" of a reference just written is
 * not escaped again: "<" gives "&lt;" and not "&amp;lt;".
 */
#include "ui/text/HtmlEscape.h"

namespace ui {

std::string escapeHtml(std::string_view text, bool lineBreaks) {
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
        out += lineBreaks ? "<br />" : "\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace ui
