#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Hexadecimal text of bytes. Any thread.
class Hex {
 public:
  // Two lower-case digits per byte, most significant first: "\x01\xab" -> "01ab".
  static std::string encode(std::string_view bytes);
  // The bytes of an even-length text of hexadecimal digits (either case); nothing for an odd
  // length or any other character.
  static std::optional<std::string> decode(std::string_view text);
};

}  // namespace platform
