#pragma once

#include <string>
#include <string_view>

namespace ui {

// Text from outside may hold bytes that are no UTF-8: Pango warns about them and the HTML parser
// reads everything after the first one as Latin-1. These make such text valid: each byte that
// starts no well-formed sequence (shortest form, no surrogates, at most U+10FFFF) becomes U+FFFD,
// one character each. Any thread.
//
//   std::string text = repairedUtf8(bytes);   // valid UTF-8, as long in characters

// The length of the well-formed sequence at `i`, or 0 when the byte there starts none.
size_t utf8SequenceAt(std::string_view bytes, size_t i);
bool isValidUtf8(std::string_view bytes);
// Appends `bytes` to `out`, repaired.
void appendRepairedUtf8(std::string& out, std::string_view bytes);
std::string repairedUtf8(std::string_view bytes);

}  // namespace ui
