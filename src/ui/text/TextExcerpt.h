#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

// The beginning of a text that may be of any length (a page's dialog message, say), short enough
// that measuring and drawing it costs little: at most `maxCharacters` characters and `maxLines`
// lines, and when that cut anything, an ellipsis ("…") in place of the rest. Never splits a
// character; bytes that are no UTF-8 count as one character each and are kept as they are. Any
// thread.
//
//   std::string shown = textExcerpt(message, 400, 12);
std::string textExcerpt(std::string_view text, size_t maxCharacters, size_t maxLines);

}  // namespace ui
