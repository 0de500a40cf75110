/*
 * Converts a touch's stored window positions on request and, at each move, keeps the position
 * before it as the previous one.
 */
#include "ui/Touch.h"

#include "ui/View.h"

namespace ui {

Point Touch::locationInView(const View* view) const {
  return view ? view->convertPointFromWindow(location_) : location_;
}

Point Touch::previousLocationInView(const View* view) const {
  return view ? view->convertPointFromWindow(previous_) : previous_;
}

void Touch::moveTo(Point windowLocation, double timestamp) {
  previous_ = location_;
  location_ = windowLocation;
  timestamp_ = timestamp;
}

}  // namespace ui
