#pragma once

#include <string>
#include <string_view>

namespace ui {

// UTF-8 to code points: each invalid byte becomes U+FFFD.
std::u32string utf8ToCodePoints(std::string_view text);
// One code point as UTF-8; nothing for a surrogate or a value past U+10FFFF.
std::string codePointToUtf8(char32_t c);

}  // namespace ui
