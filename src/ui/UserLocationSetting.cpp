/*
 * Reads a latitude and longitude from an environment variable, giving nothing unless both numbers
 * parse and form a valid coordinate.
 */
#include "ui/UserLocationSetting.h"

#include <cstdlib>

#include "platform/NumberText.h"
#include "ui/MapProjection.h"

namespace ui {

std::optional<Coordinate> UserLocationSetting::parse(std::string_view text) {
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::optional<double> latitude = platform::NumberText::parseDouble(text.substr(0, comma));
  // The split is at the first comma only: "1,2,3" leaves "2,3" here, which is no number, so three
  // values are refused.
  std::optional<double> longitude = platform::NumberText::parseDouble(text.substr(comma + 1));
  if (!latitude || !longitude) return std::nullopt;
  Coordinate coordinate{*latitude, *longitude};
  if (!MapProjection::isValidCoordinate(coordinate)) return std::nullopt;
  return coordinate;
}

std::optional<Coordinate> UserLocationSetting::fromEnvironment() {
  const char* value = std::getenv(kVariable);
  if (value == nullptr) return std::nullopt;
  return parse(value);
}

}  // namespace ui
