#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Conversions between numbers and their text, shared by the lenient readers of JSON and
// preferences. Never throws; any thread.
//
//   NumberText::format(15000.0)         -> "15000"
//   NumberText::parseInteger(" 12.9 ")  -> 12
//   NumberText::leadingInteger("15s")   -> 15   ("abc" -> 0)
class NumberText {
 public:
  // Decimal text of an integer.
  static std::string format(int64_t value);
  static std::string format(uint64_t value);
  // The shortest text that reads back as the same double ("0.1", "15000", "1e+300"); "nan",
  // "inf" and "-inf" for the values that have no JSON form.
  static std::string format(double value);

  // The whole text (surrounding white space allowed) as a decimal number: an optional sign,
  // digits, an optional fraction and exponent. Nothing for anything else, including "", "0x10",
  // "nan" and "inf".
  static std::optional<double> parseDouble(std::string_view text);
  // As parseDouble, with the fraction dropped toward zero; nothing when the value lies outside
  // the 64-bit range. Integer texts are read exactly, without passing through a double.
  static std::optional<int64_t> parseInteger(std::string_view text);

  // The leading integer of a text: white space, an optional sign and the digits that follow;
  // 0 when there are none; saturated at the 64-bit limits. "42abc" -> 42, "-7.5" -> -7.
  static int64_t leadingInteger(std::string_view text);
};

}  // namespace platform
