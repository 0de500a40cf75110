#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Strict reads of the answer service's reply: a member counts only when it has the type the
// reply format gives it; a missing, null or wrong-typed member reads as missing. Nothing here
// throws, whatever the reply holds. Any thread (on a value the caller owns).
//
//   std::optional<std::string> id = ZubReplyValues::string(entity, "obid");
//   if (const nlohmann::json* image = ZubReplyValues::object(entity, "image")) ...
class ZubReplyValues {
 public:
  // The member `key` of `object`; nullptr when `object` is no JSON object or lacks the key.
  static const nlohmann::json* member(const nlohmann::json& object, std::string_view key);
  // The member when it is a string.
  static std::optional<std::string> string(const nlohmann::json& object, std::string_view key);
  // The member when it is a non-empty string.
  static std::optional<std::string> nonEmptyString(const nlohmann::json& object,
                                                   std::string_view key);
  // The member when it is a JSON object / a JSON array; nullptr otherwise.
  static const nlohmann::json* object(const nlohmann::json& object, std::string_view key);
  static const nlohmann::json* array(const nlohmann::json& object, std::string_view key);
  // The member when it is a boolean or a number (non-zero is true).
  static std::optional<bool> boolean(const nlohmann::json& object, std::string_view key);
  // The member's integer value when it is a number: a fraction is dropped toward zero and a
  // value beyond the 64-bit range is held at its limit.
  static std::optional<int64_t> integer(const nlohmann::json& object, std::string_view key);
};
