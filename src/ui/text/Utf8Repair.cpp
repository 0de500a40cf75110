/*
 * Finds where well-formed UTF-8 ends and replaces what is not. utf8SequenceAt judges one sequence;
 * validUpTo repeats it to find whole valid stretches, which the repair copies in one piece.
 */
#include "ui/text/Utf8Repair.h"

namespace ui {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid prefix of `bytes` from `i`.
size_t validUpTo(std::string_view bytes, size_t i) {
  while (i < bytes.size()) {
    size_t n = utf8SequenceAt(bytes, i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

}  // namespace

size_t utf8SequenceAt(std::string_view bytes, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  unsigned char c = at(i);
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF, so neither gets
  // a length.
  size_t n = c >= 0xC2 && c <= 0xDF   ? 2
             : c >= 0xE0 && c <= 0xEF ? 3
             : c >= 0xF0 && c <= 0xF4 ? 4
                                      : 0;
  if (n == 0 || i + n > bytes.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  }
  unsigned char second = at(i + 1);
  // The second byte rules out overlong forms after E0 and F0, surrogates after ED, and values
  // above U+10FFFF after F4.
  if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) ||
      (c == 0xF0 && second < 0x90) || (c == 0xF4 && second > 0x8F)) {
    return 0;
  }
  return n;
}

bool isValidUtf8(std::string_view bytes) { return validUpTo(bytes, 0) == bytes.size(); }

void appendRepairedUtf8(std::string& out, std::string_view bytes) {
  size_t i = validUpTo(bytes, 0);
  out.append(bytes.substr(0, i));
  while (i < bytes.size()) {
    size_t n = utf8SequenceAt(bytes, i);
    if (n == 0) {
      out.append(kReplacement);
      // Only one byte is skipped: E2 82 41 gives two replacements, then "A".
      ++i;
      continue;
    }
    size_t end = validUpTo(bytes, i);
    out.append(bytes.substr(i, end - i));
    i = end;
  }
}

std::string repairedUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  appendRepairedUtf8(out, bytes);
  return out;
}

}  // namespace ui
