#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Typed reads of the speech service's answers: texts and arrays only of their own JSON type (a
// value of another type counts as missing), scores read as numbers leniently; nothing ever
// throws. Any thread.
class KFJsonReads {
 public:
  // The member `key` of `object`, or nullptr when `object` is not an object or lacks the key.
  static const nlohmann::json* member(const nlohmann::json& object, const char* key);
  // The string member `key`, if it is a string.
  static std::optional<std::string> string(const nlohmann::json& object, const char* key);
  // The array member `key`, or nullptr when absent or not an array.
  static const nlohmann::json* array(const nlohmann::json& object, const char* key);
  // A number, or a string that begins with a decimal integer ("42", " 42.9" -> 42), as an integer:
  // fractions truncate toward zero, values beyond the 64-bit range saturate; anything else 0.
  static int64_t integerValue(const nlohmann::json* value);
  // A number as a double; anything else 0.
  static double doubleValue(const nlohmann::json* value);
};
