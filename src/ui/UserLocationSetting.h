#pragma once

#include <optional>
#include <string_view>

#include "ui/MapTypes.h"

namespace ui {

// Where the user is, as this machine knows it: it has no positioning hardware, so the location
// is the environment variable ZUB_LOCATION ("latitude,longitude" in degrees, a decimal point
// whatever the process locale). Any thread.
//
//   if (auto here = UserLocationSetting::fromEnvironment()) centreOn(*here);
class UserLocationSetting {
 public:
  static constexpr const char* kVariable = "ZUB_LOCATION";

  // "52.52,13.405" -> that place (white space around either number allowed). Nothing for
  // anything else: one number, three, empty parts, text that is no number, NaN or infinity,
  // |latitude| > 90 or |longitude| > 180.
  static std::optional<Coordinate> parse(std::string_view text);
  // parse() of ZUB_LOCATION; nothing when it is unset.
  static std::optional<Coordinate> fromEnvironment();
};

}  // namespace ui
