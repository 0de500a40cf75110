/*
 * Trims Unicode white space from both ends of UTF-8 text without copying it. trim decodes forward
 * from the front, then backward from the end, and stops each time at a character that is not white
 * space or does not decode. The result is a view into the caller's text and is valid only as long
 * as that text is.
 */
#include "platform/UnicodeWhitespace.h"

#include <cstddef>
#include <optional>

namespace platform {
namespace {

struct Decoded {
  char32_t c;
  size_t length;
};

// The character that starts at `at`, or nothing when the bytes there are not UTF-8 (overlong
// forms and surrogates included).
std::optional<Decoded> decodeAt(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return Decoded{lead, 1};
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return std::nullopt;
  // Keeps the payload bits of the lead byte: the mask is 0x1F for length 2, 0x0F for 3, 0x07 for
  // 4. C2 A0 gives 0x02, then (0x02 << 6) | 0x20 = 0xA0.
  char32_t c = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  // The least value that needs each length, indexed by length: C0 A0 decodes to 0x20, below 0x80,
  // and is refused as overlong.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return Decoded{c, length};
}

// The start of the character that ends at `end` (exclusive), when it is one.
std::optional<Decoded> decodeBefore(std::string_view text, size_t end) {
  for (size_t length = 1; length <= 4 && length <= end; ++length) {
    size_t at = end - length;
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    std::optional<Decoded> decoded = decodeAt(text, at);
    // The lengths must agree: for "A" followed by a lone 0x80, the lead found two bytes back
    // decodes to length 1, so the stray byte is not swallowed.
    if (decoded && decoded->length == length) return decoded;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

bool UnicodeWhitespace::isWhitespaceOrNewline(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view UnicodeWhitespace::trim(std::string_view text) {
  size_t first = 0;
  while (first < text.size()) {
    std::optional<Decoded> decoded = decodeAt(text, first);
    if (!decoded || !isWhitespaceOrNewline(decoded->c)) break;
    first += decoded->length;
  }
  size_t end = text.size();
  while (end > first) {
    std::optional<Decoded> decoded = decodeBefore(text, end);
    if (!decoded || !isWhitespaceOrNewline(decoded->c)) break;
    end -= decoded->length;
  }
  return text.substr(first, end - first);
}

}  // namespace platform
