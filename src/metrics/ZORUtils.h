#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Small operations shared by the metrics library's classes. Any thread.
class ZORUtils {
 public:
  // "key:value" pairs in the map's order joined by ","; the empty text for an empty map. Keys
  // and values are written unescaped.
  static std::string csvDescription(const std::map<std::string, std::string>& dictionary);
  // The elements in order joined by ","; the empty text for an empty array.
  static std::string csvDescription(const std::vector<std::string>& array);
  // `length` random decimal digits, each uniform over 0-9 (leading zeros kept); empty for a
  // length of 0 or less.
  static std::string randomNumericalStringWithLength(int64_t length);
  // Wall-clock milliseconds since 1970 of the current clock (platform::Clock), truncated.
  static int64_t currentTimeMillis();
};
