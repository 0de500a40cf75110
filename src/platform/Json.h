#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/Error.h"

namespace platform {

// JSON documents over nlohmann::json, with reads that forgive the type variations of the
// services: a number where text is expected gives its text, a numeric string where a number is
// expected gives its number. Nothing here throws, whatever the input. Any thread.
//
//   Result<nlohmann::json> reply = Json::parse(body);
//   if (!reply) return reply.error();
//   int64_t timeout = Json::integer(*reply, "timeout").value_or(0);   // 15000 or "15000"
//   std::string text = Json::string(*reply, "timeoutText").value_or("");
class Json {
 public:
  static constexpr const char* kErrorDomain = "platform.json";
  enum Code : long { kSyntax = 1, kNotContainer = 2 };

  // A document whose top level is an object or an array (kNotContainer otherwise); kSyntax with
  // the position for text that is not JSON, including invalid UTF-8 and nesting deeper than 512.
  static Result<nlohmann::json> parse(std::string_view text);
  // As parse, but any JSON value is accepted at the top level.
  static Result<nlohmann::json> parseFragment(std::string_view text);

  // Compact text (no added white space). Invalid UTF-8 inside strings is replaced by U+FFFD, so
  // the result is always valid JSON.
  static std::string serialize(const nlohmann::json& value);

  // The member `key` of an object; nullptr when `value` is no object or lacks the key.
  static const nlohmann::json* member(const nlohmann::json& value, std::string_view key);

  // Lenient readings of one value. Text: a string as it is, a number as its text ("15000",
  // "0.5"), a bool as "1" or "0"; nothing for null, objects and arrays.
  static std::optional<std::string> stringValue(const nlohmann::json& value);
  // Integer: a number (a fraction dropped toward zero, nothing outside the 64-bit range), a bool as
  // 1 or 0, a string that holds a whole decimal number (NumberText::parseInteger).
  static std::optional<int64_t> integerValue(const nlohmann::json& value);
  // Double: a number, a bool as 1 or 0, a string that holds a decimal number.
  static std::optional<double> doubleValue(const nlohmann::json& value);
  // Bool: a bool, a number (non-zero is true), the strings "true"/"false", "yes"/"no" (any case)
  // and decimal numbers.
  static std::optional<bool> boolValue(const nlohmann::json& value);

  // The same readings of the member `key` of an object; nothing when it is absent.
  static std::optional<std::string> string(const nlohmann::json& object, std::string_view key);
  static std::optional<int64_t> integer(const nlohmann::json& object, std::string_view key);
  static std::optional<double> number(const nlohmann::json& object, std::string_view key);
  static std::optional<bool> boolean(const nlohmann::json& object, std::string_view key);
  // The member `key` when it is an object (or an array); nullptr otherwise.
  static const nlohmann::json* object(const nlohmann::json& object, std::string_view key);
  static const nlohmann::json* array(const nlohmann::json& object, std::string_view key);
};

}  // namespace platform
