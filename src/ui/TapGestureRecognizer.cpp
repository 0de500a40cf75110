/*
 * Decides whether a lifted finger made a tap: travel is measured in window coordinates, then the
 * point is tested in the view's own.
 */
#include "ui/TapGestureRecognizer.h"

#include <cmath>

#include "ui/View.h"

namespace ui {

bool TapGestureRecognizer::recognizes(Point start, Point windowLocation) const {
  auto v = view();
  if (!v || !isEnabled()) return false;
  if (std::hypot(windowLocation.x - start.x, windowLocation.y - start.y) > kMovementLimit) {
    return false;
  }
  return v->pointInside(v->convertPointFromWindow(windowLocation), nullptr);
}

}  // namespace ui
