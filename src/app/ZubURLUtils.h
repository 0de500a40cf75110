#pragma once

#include <map>
#include <string>
#include <string_view>

// Reading URL query strings. Any thread.
class ZubURLUtils {
 public:
  // The names and values of a query string ("question=what+time&x=%C3%A9"): parts split at
  // "&", empty parts skipped, a part without "=" maps its text to "", further "=" stay in the
  // value, "+" reads as a space before percent escapes are decoded, a part that does not decode
  // to UTF-8 is left out, and a later part wins over an earlier one of the same name.
  static std::map<std::string, std::string> dictionaryFromURLString(std::string_view query);
};
