/*
 * Looks up a member of a JSON object and hands it on only when it has the wanted type. The typed
 * readers all build on member(), so a reply of an unexpected shape gives nothing instead of an
 * exception. Strings are copied, while returned pointers lead into the caller's JSON and last only
 * as long as that value stays unchanged.
 */
#include "app/models/ZubReplyValues.h"

#include <cmath>
#include <limits>

const nlohmann::json* ZubReplyValues::member(const nlohmann::json& object, std::string_view key) {
  // A null, an array or a text in place of the object counts as one without members.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> ZubReplyValues::string(const nlohmann::json& object,
                                                  std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get_ref<const std::string&>();
}

std::optional<std::string> ZubReplyValues::nonEmptyString(const nlohmann::json& object,
                                                          std::string_view key) {
  std::optional<std::string> text = string(object, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

const nlohmann::json* ZubReplyValues::object(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return value != nullptr && value->is_object() ? value : nullptr;
}

const nlohmann::json* ZubReplyValues::array(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return value != nullptr && value->is_array() ? value : nullptr;
}

std::optional<bool> ZubReplyValues::boolean(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number_integer()) return value->get<int64_t>() != 0;
  if (value->is_number_unsigned()) return value->get<uint64_t>() != 0;
  if (value->is_number_float()) return value->get<double>() != 0.0;
  return std::nullopt;
}

std::optional<int64_t> ZubReplyValues::integer(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Tested first because is_number_integer() is also true for unsigned values: 9223372036854775808
  // would pass there and turn negative in the conversion.
  if (value->is_number_unsigned()) {
    uint64_t number = value->get<uint64_t>();
    return number > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  if (value->is_number_float()) {
    // Truncation makes 2.9 into 2 and -2.9 into -2.
    double number = std::trunc(value->get<double>());
    if (std::isnan(number)) return 0;
    // The bound is 2 to the power 63, one more than the largest int64_t. Equality is included
    // because casting that value would be undefined.
    if (number >= 9.2233720368547758e18) return kMax;
    if (number <= -9.2233720368547758e18) return kMin;
    return static_cast<int64_t>(number);
  }
  return std::nullopt;
}
