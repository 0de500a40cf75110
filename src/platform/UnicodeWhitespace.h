#pragma once

#include <string_view>

namespace platform {

// White space and line ends of Unicode in UTF-8 text: the separators (spaces such as U+00A0
// no-break space and U+3000 ideographic space, U+2028 line and U+2029 paragraph separators), the
// ASCII controls tab to carriage return, and U+0085 next line. Zero-width characters (U+200B,
// U+FEFF) are not white space. Any thread.
//
//   UnicodeWhitespace::trim("\xC2\xA0 hello\n")   -> "hello"
class UnicodeWhitespace {
 public:
  static bool isWhitespaceOrNewline(char32_t c);
  // `text` without the white space and line ends at both of its ends. Bytes that are not UTF-8
  // are not white space, so text around them is kept as it is.
  static std::string_view trim(std::string_view text);
};

}  // namespace platform
