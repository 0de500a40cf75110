#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// String utilities of the speech library. Any thread.
class KFStringUtils {
 public:
  // True for an absent string and for an empty one.
  static bool isNullOrEmpty(const std::optional<std::string>& value) {
    return !value.has_value() || value->empty();
  }
  static bool isNullOrEmpty(std::string_view value) { return value.empty(); }
  // True for JSON null and for an empty JSON string.
  static bool isNullOrEmpty(const nlohmann::json& value) {
    return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty());
  }

  // A new multipart boundary: a random UUID's text without its hyphens (32 upper-case hexadecimal
  // digits); the fixed "1234567890abcdefghijklmnopqrstuvwxyz" when no random bytes can be had.
  static std::string generateBoundary();
};
