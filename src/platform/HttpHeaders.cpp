/*
 * Keeps header fields in a vector in insertion order and finds them by a linear scan that ignores
 * the case of names; replacement, removal and lookup share namesEqual() for that.
 */
#include "platform/HttpHeaders.h"

#include <algorithm>
#include <cctype>

namespace platform {

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields) {
  for (const auto& [name, value] : fields) add(name, value);
}

bool HttpHeaders::namesEqual(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           // The unsigned char parameters matter: tolower is undefined for negative values, which
           // a plain char above 0x7F may be.
           return std::tolower(x) == std::tolower(y);
         });
}

void HttpHeaders::set(std::string_view name, std::string_view value) {
  auto first = std::find_if(fields_.begin(), fields_.end(),
                            [&](const Field& field) { return namesEqual(field.first, name); });
  if (first == fields_.end()) {
    add(name, value);
    return;
  }
  first->second = std::string(value);
  // The scan starts after the field just replaced, so that one stays and only its later duplicates
  // go.
  auto rest = std::remove_if(first + 1, fields_.end(),
                             [&](const Field& field) { return namesEqual(field.first, name); });
  fields_.erase(rest, fields_.end());
}

void HttpHeaders::add(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

void HttpHeaders::remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& field) { return namesEqual(field.first, name); });
}

std::optional<std::string> HttpHeaders::value(std::string_view name) const {
  for (const auto& [fieldName, fieldValue] : fields_) {
    if (namesEqual(fieldName, name)) return fieldValue;
  }
  return std::nullopt;
}

}  // namespace platform
