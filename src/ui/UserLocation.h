#pragma once

#include <optional>
#include <string>

#include "ui/MapAnnotation.h"

namespace ui {

// The map's annotation for the user's own place. Its location is nothing while no fix is known
// or the map does not show the user's location. Main loop only.
class UserLocation : public MapAnnotation {
 public:
  // The known place, or nothing.
  const std::optional<Coordinate>& location() const { return location_; }
  void setLocation(std::optional<Coordinate> location) { location_ = location; }

  // The known place, or (0, 0) when there is none.
  Coordinate coordinate() const override { return location_.value_or(Coordinate{}); }

 private:
  std::optional<Coordinate> location_;
};

}  // namespace ui
