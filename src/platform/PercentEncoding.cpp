/*
 * Escapes text byte by byte for use in a URL and decodes it again. unescape first turns the
 * escapes into raw bytes and then passes the complete result to isValidUtf8, so it returns either
 * well-formed UTF-8 or an error, never a partial string. A "+" is not read as a space.
 */
#include "platform/PercentEncoding.h"

namespace platform {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PercentEncoding::escape(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (char byte : text) {
    // Where char is signed, a byte such as 0xC3 is negative and would index kDigits out of range;
    // unsigned, it gives C and 3.
    unsigned char c = static_cast<unsigned char>(byte);
    if (isUnreserved(c)) {
      escaped.push_back(byte);
    } else {
      escaped.push_back('%');
      escaped.push_back(kDigits[c >> 4]);
      escaped.push_back(kDigits[c & 0x0f]);
    }
  }
  return escaped;
}

Result<std::string> PercentEncoding::unescape(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes.push_back(text[i]);
      continue;
    }
    // Text that ends early counts as a bad digit, so "%4" fails here without reading past the end.
    int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      return Error(kErrorDomain, kBadEscape,
                   "invalid percent escape at offset " + std::to_string(i));
    }
    bytes.push_back(static_cast<char>((high << 4) | low));
    i += 2;
  }
  // Checked only after decoding everything, because one character can span several escapes, as in
  // "%C3%BC".
  if (!isValidUtf8(bytes))
    return Error(kErrorDomain, kBadUtf8, "percent escapes are not valid UTF-8");
  return bytes;
}

bool PercentEncoding::isValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t code;
    if (c >= 0xc2 && c <= 0xdf) {
      length = 2;
      code = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3;
      code = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;  // continuation byte, overlong lead (C0, C1) or beyond F4
    }
    if (i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, which needs only one
    // byte, and is refused.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000)) return false;  // overlong
    if (code >= 0xd800 && code <= 0xdfff) return false;  // surrogate
    if (code > 0x10ffff) return false;
    i += length;
  }
  return true;
}

}  // namespace platform
