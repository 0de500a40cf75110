#pragma once

#include "ui/Geometry.h"

namespace ui {

// A view that takes mouse-wheel steps itself (a map zooms with them). The window offers a step
// to the views under the pointer from the innermost outwards: the first one that is a handler
// and uses the step takes it, before any scroll view around it scrolls. Main loop only.
//
//   class Zoomable : public View, public ScrollWheelHandler {
//     bool handleScrollWheel(Point location, double dx, double dy) override;
//   };
class ScrollWheelHandler {
 public:
  virtual ~ScrollWheelHandler() = default;
  // A wheel step of `dx`, `dy` points at `location` (in the view's bounds); positive dy asks
  // for content further down. Returns whether the step was used.
  virtual bool handleScrollWheel(Point location, double dx, double dy) = 0;
};

}  // namespace ui
