/*
 * Turns numbers into text and reads them back, with strict readers and a lenient one. The strict
 * readers trim white space and take the whole text or nothing: isDecimalNumber settles the grammar
 * before from_chars computes a value, and parseInteger falls back on parseDouble for texts that
 * are not plain integers. leadingInteger scans the characters by hand instead, ignores whatever
 * follows the digits and clamps a value that is too large.
 */
#include "platform/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace platform {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// True when `text` is exactly: [sign] digits [. digits] [e [sign] digits], or [sign] . digits ...
bool isDecimalNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  // The count covers both sides of the point, so "5." and ".5" pass while "." and a lone sign do
  // not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  return i == text.size();
}

}  // namespace

std::string NumberText::format(int64_t value) { return std::to_string(value); }
std::string NumberText::format(uint64_t value) { return std::to_string(value); }

std::string NumberText::format(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

std::optional<double> NumberText::parseDouble(std::string_view text) {
  text = trim(text);
  // from_chars alone would accept "inf" and "nan". Passing this check also means the text is not
  // empty, which front() below relies on.
  if (!isDecimalNumber(text)) return std::nullopt;
  // from_chars accepts no leading '+'.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Too large gives infinity, too small gives zero, as the value would round.
    bool negative = text.front() == '-';
    size_t e = text.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

std::optional<int64_t> NumberText::parseInteger(std::string_view text) {
  std::string_view trimmed = trim(text);
  std::string_view digits = trimmed;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int64_t exact = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), exact);
  if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) {
    // "+-5" loses its plus above and would then read as -5; this check sends it on to parseDouble,
    // which rejects the double sign.
    if (digits.front() != '-' || trimmed.front() != '+') return exact;
  }
  std::optional<double> value = parseDouble(trimmed);
  if (!value || std::isnan(*value)) return std::nullopt;
  // "1e3" becomes 1000 and "-12.9" becomes -12. An infinity from a text such as "1e999" stays
  // infinite here and fails the range check.
  double truncated = std::trunc(*value);
  // 2^63 is exactly representable; every double below it converts without overflow.
  if (truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(truncated);
}

int64_t NumberText::leadingInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  bool saturated = false;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tests magnitude * 10 + digit against the limit without computing it, so nothing overflows.
    // For a positive text with magnitude 922337203685477580, a next digit 8 gives (limit - 8) / 10
    // = 922337203685477579 and saturates, while a 7 still fits.
    if (saturated || magnitude > (limit - digit) / 10) {
      saturated = true;
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (saturated) magnitude = limit;
  // 2^63 has no positive int64_t form, so the minimum is returned directly instead of by negation.
  if (negative)
    return magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                            : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

}  // namespace platform
