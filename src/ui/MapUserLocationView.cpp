/*
 * Draws the marker as concentric discs painted back to front around the middle of a fixed square,
 * so each ring is what the next, smaller disc leaves uncovered.
 */
#include "ui/MapUserLocationView.h"

#include <numbers>

namespace ui {

MapUserLocationView::MapUserLocationView(std::shared_ptr<MapAnnotation> annotation)
    : MapAnnotationView(std::move(annotation), "userLocation") {
  setBounds(Rect(0, 0, kSize, kSize));
  setUserInteractionEnabled(false);
}

void MapUserLocationView::drawRect(cairo_t* cr, const Rect& rect) {
  (void)rect;
  const double cx = bounds().midX();
  const double cy = bounds().midY();
  constexpr double kTurn = 2 * std::numbers::pi;
  // The halo: how far off the place may be.
  cairo_arc(cr, cx, cy, kSize / 2 - 1, 0, kTurn);
  cairo_set_source_rgba(cr, 0.0, 0.48, 1.0, 0.16);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0.0, 0.48, 1.0, 0.35);
  // Half the line lies outside the radius of 21, so it reaches 21.5 of the 22 points there are.
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // A soft shadow under the ring.
  cairo_arc(cr, cx, cy + 1, 9.5, 0, kTurn);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, 9, 0, kTurn);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
  // 6.5 over 9 leaves a white ring 2.5 points wide.
  cairo_arc(cr, cx, cy, 6.5, 0, kTurn);
  cairo_set_source_rgb(cr, 0.0, 0.48, 1.0);
  cairo_fill(cr);
}

}  // namespace ui
