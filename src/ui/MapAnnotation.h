#pragma once

#include <string>

#include "ui/MapTypes.h"

namespace ui {

// Something shown at a place on a map: a coordinate, and a title and subtitle for its callout.
// Main loop only.
class MapAnnotation {
 public:
  virtual ~MapAnnotation() = default;
  virtual Coordinate coordinate() const = 0;
  virtual std::string title() const { return {}; }
  virtual std::string subtitle() const { return {}; }
};

}  // namespace ui
