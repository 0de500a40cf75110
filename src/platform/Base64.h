#pragma once

#include <string>
#include <string_view>

#include "platform/Error.h"

namespace platform {

// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks). Any thread.
//
//   Base64::encode("foo")           -> "Zm9v"
//   Base64::decode("Zm9v")          -> "foo"
//   Base64::decodeLenient("Zm\r\n9v") -> "foo"
class Base64 {
 public:
  static constexpr const char* kErrorDomain = "platform.base64";
  enum Code : long { kInvalid = 1 };

  static std::string encode(std::string_view bytes);

  // Strict decoding: the length is a multiple of 4, every character is of the alphabet, "=" only
  // as one or two final padding characters, and the unused bits before the padding are zero (so
  // each text has exactly one accepted form). Anything else is kInvalid; the empty text gives no
  // bytes.
  static Result<std::string> decode(std::string_view text);

  // Forgiving decoding for text that may be wrapped or decorated: every character outside the
  // alphabet is skipped (line breaks, spaces...), the first "=" ends the text, and a final group of
  // two or three characters gives one or two bytes even without padding. kInvalid only when the
  // last group holds a single character (it cannot form a byte).
  static Result<std::string> decodeLenient(std::string_view text);
};

}  // namespace platform
