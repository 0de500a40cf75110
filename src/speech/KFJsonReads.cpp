/*
 * Reads typed values out of parsed JSON, checking the type before each conversion because
 * nlohmann's get throws on a mismatch. Lookups give null for a missing member, and that null can
 * go straight into the number readers, which turn it into 0.
 */
#include "speech/KFJsonReads.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/Json.h"

const nlohmann::json* KFJsonReads::member(const nlohmann::json& object, const char* key) {
  return platform::Json::member(object, key);
}

std::optional<std::string> KFJsonReads::string(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

const nlohmann::json* KFJsonReads::array(const nlohmann::json& object, const char* key) {
  return platform::Json::array(object, key);
}

int64_t KFJsonReads::integerValue(const nlohmann::json* value) {
  if (value == nullptr) return 0;
  if (value->is_number_integer()) {
    if (value->is_number_unsigned()) {
      uint64_t u = value->get<uint64_t>();
      // Clamped before the cast, which would otherwise turn 2^63 into a negative number.
      return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                 ? std::numeric_limits<int64_t>::max()
                 : static_cast<int64_t>(u);
    }
    return value->get<int64_t>();
  }
  if (value->is_number_float()) {
    double d = std::trunc(value->get<double>());
    if (std::isnan(d)) return 0;
    // This bound is 2^63; casting a double at or beyond it to int64_t is undefined, so the range
    // is settled first.
    if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
  }
  if (value->is_string()) {
    const std::string& text = value->get_ref<const std::string&>();
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    // std::from_chars rejects a leading plus, so it is skipped: "+7" gives 7, while "+-7" keeps
    // its plus and gives 0.
    if (i + 1 < text.size() && text[i] == '+' && text[i + 1] != '-') ++i;
    int64_t result = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), result);
    if (error == std::errc::result_out_of_range) {
      return text[i] == '-' ? std::numeric_limits<int64_t>::min()
                            : std::numeric_limits<int64_t>::max();
    }
    // Parsing stops at the first character that is not a digit, so "12abc" gives 12 and "abc"
    // gives 0.
    return error == std::errc() ? result : 0;
  }
  return 0;
}

double KFJsonReads::doubleValue(const nlohmann::json* value) {
  if (value == nullptr || !value->is_number()) return 0;
  return value->get<double>();
}
