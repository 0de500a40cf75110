/*
 * Widens the touch area through hitRect(), which pointInside() consults, while drawRect() paints
 * from the plain bounds, so the pressed box keeps the link's own size.
 */
#include "ui/text/LinkButton.h"

#include <algorithm>
#include <cmath>

namespace ui {

LinkButton::LinkButton(const Rect& frame) : Button(frame, ButtonType::Custom) {
  setOpaque(false);
  setBackgroundColor(Color::clear());
  setAccessibilityTraits(AccessibilityTraitLink);
}

Rect LinkButton::hitRect() const {
  Rect b = bounds();
  // A side already long enough gives 0 and stays as it is; a width of 15 against a minimum of 25
  // gives dx = 5, added on both sides by the negative inset.
  double dx = std::max(0.0, (minimumHitSize_.width - b.width()) / 2);
  double dy = std::max(0.0, (minimumHitSize_.height - b.height()) / 2);
  return b.insetBy(-dx, -dy);
}

bool LinkButton::pointInside(Point point, const Event* event) const {
  (void)event;
  return hitRect().contains(point);
}

void LinkButton::drawRect(cairo_t* cr, const Rect& rect) {
  (void)rect;
  if (!isHighlighted()) return;
  Rect b = bounds();
  // Capped at half the shorter side so the corner arcs don't overlap on a tiny link.
  double r = std::min({3.0, b.width() / 2, b.height() / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, b.maxX() - r, b.minY() + r, r, -M_PI / 2, 0);
  cairo_arc(cr, b.maxX() - r, b.maxY() - r, r, 0, M_PI / 2);
  cairo_arc(cr, b.minX() + r, b.maxY() - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, b.minX() + r, b.minY() + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 0.3);
  cairo_fill(cr);
}

}  // namespace ui
