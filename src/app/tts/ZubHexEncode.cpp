/*
 * Turns text into the hexadecimal form of its UTF-16 code units, and reads pairs of such digits
 * back into bytes. The UTF-8 overloads go through utf16 first, so both directions work on code
 * units and not on the input bytes. The two directions mirror each other only for units up to 255,
 * which give exactly two digits.
 */
#include "app/tts/ZubHexEncode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

std::u16string ZubHexEncode::utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    uint32_t code = 0xFFFD;
    size_t length = 1;
    size_t extra = 0;
    uint32_t minimum = 0;
    if (c < 0x80) {
      code = c;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, code = c & 0x1F, minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, code = c & 0x0F, minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, code = c & 0x07, minimum = 0x10000;
    }
    if (extra > 0) {
      bool valid = true;
      for (size_t k = 1; valid && k <= extra; ++k) {
        if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
          valid = false;
        } else {
          code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
      }
      // Refuses overlong forms, surrogates and values past U+10FFFF. The length then stays 1, so
      // decoding resumes at the very next byte: C0 80 gives two U+FFFD.
      if (valid && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
        length = extra + 1;
      } else {
        code = 0xFFFD;
      }
    } else if (c >= 0x80) {
      code = 0xFFFD;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      // U+1F600 is 0xF600 after the subtraction and becomes the pair D83D DE00.
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

std::string ZubHexEncode::hexEncodedString(std::string_view text) {
  return hexEncodedString(utf16(text));
}

std::string ZubHexEncode::hexEncodedString(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() * 2);
  char digits[8];
  for (char16_t unit : units) {
    // %x drops leading zeros, so 0x0A needs this to give "0a"; 0x20AC gives "20ac".
    if (unit < 16) out.push_back('0');
    std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(unit));
    out += digits;
  }
  return out;
}

std::string ZubHexEncode::decodedHexString(std::string_view text) {
  return decodedHexString(utf16(text));
}

std::string ZubHexEncode::decodedHexString(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() / 2);
  for (size_t i = 0; i < units.size() / 2; ++i) {
    const char pair[3] = {static_cast<char>(units[2 * i] & 0xFF),
                          static_cast<char>(units[2 * i + 1] & 0xFF), '\0'};
    // strtol stops at the first character it cannot use and accepts a sign: "4g" gives 4, "-1"
    // gives 0xFF.
    const long value = std::strtol(pair, nullptr, 16);
    out.push_back(static_cast<char>(static_cast<unsigned long>(value) & 0xFF));
  }
  return out;
}
