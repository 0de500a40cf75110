#pragma once

#include "ui/GestureRecognizer.h"

namespace ui {

// A single tap: the finger lifts within its view and within 10 points of where it went down.
// Main loop only.
class TapGestureRecognizer : public GestureRecognizer {
 public:
  static constexpr double kMovementLimit = 10;

  using GestureRecognizer::GestureRecognizer;
  bool recognizes(Point start, Point windowLocation) const override;
};

}  // namespace ui
