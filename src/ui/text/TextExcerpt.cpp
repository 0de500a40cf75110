#include "ui/text/TextExcerpt.h"

#include "ui/text/Utf8Repair.h"

namespace ui {

std::string textExcerpt(std::string_view text, size_t maxCharacters, size_t maxLines) {
  size_t characters = 0;
  size_t lines = 1;
  size_t at = 0;
  while (at < text.size()) {
    if (characters == maxCharacters) break;
    if (text[at] == '\n') {
      // A line break that ends the text starts no line of its own.
      if (lines == maxLines && at + 1 < text.size()) break;
      ++lines;
    }
    size_t length = utf8SequenceAt(text, at);
    at += length == 0 ? 1 : length;
    ++characters;
  }
  if (at >= text.size()) return std::string(text);
  // The cut falls at a line's end or inside a line: the ellipsis ends the last line kept, with
  // the spaces before it gone.
  size_t end = at;
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\n' || text[end - 1] == '\t')) {
    --end;
  }
  return std::string(text.substr(0, end)) + "\u2026";
}

}  // namespace ui
