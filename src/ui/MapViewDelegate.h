#pragma once

#include <memory>
#include <string>

namespace ui {

class MapAnnotation;
class MapAnnotationView;
class MapView;

// Supplies a map's annotation views and hears what the map could not do. Main loop only.
class MapViewDelegate {
 public:
  virtual ~MapViewDelegate() = default;
  // The view for `annotation` (usually dequeued by reuse identifier), or nullptr for the map's
  // standard one: a pin, or for the user's location the blue dot.
  virtual std::shared_ptr<MapAnnotationView> viewForAnnotation(
      MapView& mapView, const std::shared_ptr<MapAnnotation>& annotation) {
    (void)mapView, (void)annotation;
    return nullptr;
  }
  // The map could not hand `url` (the street map's credit page) to the desktop, or the desktop
  // could not open it (told once it has answered).
  virtual void mapViewDidFailToOpenURL(MapView& mapView, const std::string& url) {
    (void)mapView, (void)url;
  }
};

}  // namespace ui
