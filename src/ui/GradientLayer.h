#pragma once

#include <memory>
#include <vector>

#include "ui/Color.h"
#include "ui/Layer.h"

namespace ui {

// A layer filled with a linear gradient between colours at locations (0 to 1 along the line from
// the start point to the end point, in unit coordinates of the bounds; top to bottom by
// default). Without locations the colours are spread evenly; locations beyond the colours are
// ignored, and missing ones are filled evenly. Outside the first and last location the end
// colours continue. Main loop only.
//
//   auto fade = GradientLayer::verticalEdgeFade(table->frame().size, 0.01);
//   fade->setPosition({0, table->contentOffset().y});
//   table->setMaskLayer(fade);
class GradientLayer : public Layer {
 public:
  // A mask of `size`, anchored at its top left, that is opaque but for its top and bottom
  // `edge` (a fraction of its height), where it fades to clear.
  static std::shared_ptr<GradientLayer> verticalEdgeFade(Size size, double edge);

  const std::vector<Color>& colors() const { return colors_; }
  void setColors(std::vector<Color> colors) { colors_ = std::move(colors); }
  const std::vector<double>& locations() const { return locations_; }
  void setLocations(std::vector<double> locations) { locations_ = std::move(locations); }
  Point startPoint() const { return start_; }
  void setStartPoint(Point p) { start_ = p; }
  Point endPoint() const { return end_; }
  void setEndPoint(Point p) { end_ = p; }

  void drawInContext(cairo_t* cr) const override;

 private:
  std::vector<Color> colors_;
  std::vector<double> locations_;
  Point start_{0.5, 0};
  Point end_{0.5, 1};
};

}  // namespace ui
