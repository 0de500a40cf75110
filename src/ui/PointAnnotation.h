#pragma once

#include <string>

#include "ui/MapAnnotation.h"

namespace ui {

// A plain pin's data: a coordinate, a title and a subtitle, all settable. Main loop only.
//
//   auto pin = std::make_shared<PointAnnotation>();
//   pin->setCoordinate({48.8566, 2.3522});
//   pin->setTitle("Paris");
//   mapView->addAnnotation(pin);
class PointAnnotation : public MapAnnotation {
 public:
  Coordinate coordinate() const override { return coordinate_; }
  void setCoordinate(Coordinate coordinate) { coordinate_ = coordinate; }
  std::string title() const override { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  std::string subtitle() const override { return subtitle_; }
  void setSubtitle(std::string subtitle) { subtitle_ = std::move(subtitle); }

 private:
  Coordinate coordinate_;
  std::string title_;
  std::string subtitle_;
};

}  // namespace ui
