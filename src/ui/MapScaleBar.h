#pragma once

#include <string>

#include <cairo.h>

#include "ui/Geometry.h"
#include "ui/MapTypes.h"

namespace ui {

// The scale hint in a map's lower left corner: a bar of a round length (1, 2 or 5 times a power
// of ten metres) with that length written over it, on a pale rounded plate. It is drawn only
// while the map shows a small enough part of the world for one scale to hold across the view.
// Main loop only.
//
//   MapScaleBar::draw(cr, visibleMapRect, bounds().size);
class MapScaleBar {
 public:
  // Longest bar, in points.
  static constexpr double kMaxLength = 80;
  // Widest view, in degrees of longitude, that still gets a scale.
  static constexpr double kMaxLongitudeSpan = 10;

  struct Length {
    double metres = 0;
    double points = 0;
    std::string text;  // "200 m", "1 km", "20 km"
  };

  // The longest round length up to `maxPoints` long at `metresPerPoint`; nothing (0 metres) for
  // a scale that is not a positive finite number.
  static Length roundLength(double metresPerPoint, double maxPoints = kMaxLength);
  // Metres on the ground per point of a view showing `visible` in `size`, at its centre.
  static double metresPerPoint(const MapRect& visible, Size size);

  // Draws the scale for `visible` shown in (0, 0, size) of `cr`.
  static void draw(cairo_t* cr, const MapRect& visible, Size size);
};

}  // namespace ui
