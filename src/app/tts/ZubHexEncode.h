#pragma once

#include <string>
#include <string_view>

// Hexadecimal text of the UTF-16 code units of a string, and bytes from hexadecimal text, as
// the text-to-speech signing uses them. Any thread.
class ZubHexEncode {
 public:
  // For each UTF-16 code unit of `text` (UTF-8; invalid sequences count as U+FFFD): "0" when the
  // unit is below 16, then the unit in lower-case hexadecimal without leading zeros. Units up to
  // 255 therefore give exactly two digits each.
  static std::string hexEncodedString(std::string_view text);
  static std::string hexEncodedString(std::u16string_view units);
  // One byte for each pair of UTF-16 code units (each cut to 8 bits), read as base-16 text the
  // way strtol reads it (a pair it cannot read gives 0; the low 8 bits of the value are kept). A
  // trailing odd unit is ignored.
  static std::string decodedHexString(std::string_view text);
  static std::string decodedHexString(std::u16string_view units);

  // The UTF-16 code units of UTF-8 text (U+FFFD for each invalid sequence).
  static std::u16string utf16(std::string_view text);
};
