#pragma once

#include "ui/MapAnnotationView.h"

namespace ui {

// The map's standard marker of the user's place: a blue dot in a white ring over a pale halo.
// Main loop only.
class MapUserLocationView : public MapAnnotationView {
 public:
  static constexpr double kSize = 44;
  explicit MapUserLocationView(std::shared_ptr<MapAnnotation> annotation);

  void drawRect(cairo_t* cr, const Rect& rect) override;
};

}  // namespace ui
