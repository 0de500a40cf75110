/*
 * Gathers parsed query pairs into a map, where plain assignment lets a repeated name overwrite its
 * value.
 */
#include "app/ZubURLUtils.h"

#include "platform/QueryString.h"

std::map<std::string, std::string> ZubURLUtils::dictionaryFromURLString(std::string_view query) {
  std::map<std::string, std::string> result;
  for (auto& [name, value] : platform::QueryString::parse(query, true)) {
    result[name] = std::move(value);
  }
  return result;
}
