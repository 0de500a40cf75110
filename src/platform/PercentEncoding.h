#pragma once

#include <string>
#include <string_view>

#include "platform/Error.h"

namespace platform {

// Percent-escaping of URL components (RFC 3986). Any thread.
//
//   PercentEncoding::escape("a b/ü")       -> "a%20b%2F%C3%BC"
//   PercentEncoding::unescape("a%20b")     -> "a b"
//   PercentEncoding::unescape("%zz")       -> error
class PercentEncoding {
 public:
  static constexpr const char* kErrorDomain = "platform.percent";
  enum Code : long { kBadEscape = 1, kBadUtf8 = 2 };

  // Every byte outside the unreserved set (letters, digits, "-", ".", "_", "~") becomes "%" and
  // two upper-case hexadecimal digits, so the result is safe as any one component (a path
  // segment, a query name or value) of a URL. The text is taken as UTF-8 bytes.
  static std::string escape(std::string_view text);

  // Decodes every "%" and two hexadecimal digits (either case) into its byte. kBadEscape for a
  // "%" not followed by two hexadecimal digits; kBadUtf8 when the resulting bytes are not valid
  // UTF-8 (overlong forms, surrogates and values above U+10FFFF included).
  static Result<std::string> unescape(std::string_view text);

  // True when `bytes` is well-formed UTF-8.
  static bool isValidUtf8(std::string_view bytes);
};

}  // namespace platform
