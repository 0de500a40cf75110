#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/MapTypes.h"
#include "ui/MapView.h"
#include "ui/MapViewDelegate.h"
#include "ui/PointAnnotation.h"
#include "ui/ViewController.h"

class ZubAnswer;
class ZubBaseEntity;

// The screen that shows the places of one answer on a map: a pin per entity with a usable
// coordinate (its name and address in the callout), the region fitted to the pins or, for a
// single place, to the zoom level the answer service gave, and a directions button that hands a
// route from the user's place to the last pin to an outside maps web site.
// Main loop only.
//
//   auto map = ZubMapController::create(*answer);
//   navigationController->pushViewController(map, true);
class ZubMapController : public ui::ViewController, public ui::MapViewDelegate {
 public:
  using EntityList = std::vector<std::shared_ptr<ZubBaseEntity>>;

  // The Mercator pixel space of the region arithmetic: X runs from 0 at longitude -180 to
  // 2 x kOffset at +180; one unit is one point at kReferenceZoom.
  static constexpr double kOffset = 268435456;
  static constexpr double kRadius = 85445659.44705395;
  static constexpr int kReferenceZoom = 20;
  // Region choice: the extent is widened by kEnlargement unless it is kSmallExtent degrees or
  // less, in which case that axis spans kFallbackSpan.
  static constexpr double kEnlargement = 1.5;
  static constexpr double kSmallExtent = 0.01;
  static constexpr double kFallbackSpan = 0.015;
  // Where the directions link goes unless set otherwise.
  static constexpr const char* kDefaultDirectionsBaseURL = "https://maps.google.com";
  static constexpr const char* kPinReuseIdentifier = "point";
  // Where the tip of the pin art ("map_pin") lies in the picture, in points: the pin's view is
  // moved so that this point sits on the pin's coordinate.
  static constexpr ui::Point kPinTip{13, 35};

  // A screen for `data` (shown in that order) / for the answer's list entities.
  static std::shared_ptr<ZubMapController> create(EntityList data);
  static std::shared_ptr<ZubMapController> create(ZubAnswer& answer);
  ~ZubMapController() override;

  const EntityList& data() const { return data_; }
  // Stores the entities; redraws the pins at once when the view is loaded (pins are rebuilt,
  // never updated in place).
  void setData(EntityList data);
  // The map, loading the view first when needed.
  const std::shared_ptr<ui::MapView>& mapView();
  // The pins on the map, in entity order.
  const std::vector<std::shared_ptr<ui::PointAnnotation>>& annotations() const {
    return annotations_;
  }

  // Rebuilds the pins from data() and sets the region: the pins' extent widened by half, or for
  // one entity with a zoom level and a pin, that zoom level around the pin.
  void updateDataDisplay();

  // Pixel-space conversions (rounded to whole units).
  static double longitudeToPixelSpaceX(double longitude);
  static double latitudeToPixelSpaceY(double latitude);
  static double pixelSpaceXToLongitude(double pixelX);
  static double pixelSpaceYToLatitude(double pixelY);
  // The span that shows `zoomLevel` around `center` on a map of `mapView`'s size.
  static ui::CoordinateSpan coordinateSpanWithMapView(const ui::MapView& mapView,
                                                      ui::Coordinate center, uint32_t zoomLevel);

  // Opens the route from the user's place to the last pin in the outside maps web site; without
  // a known user location it shows the "location unknown" alert instead, without pins it does
  // nothing.
  void showDirections();
  // The link showDirections opens: base + "/maps?saddr=LAT,LON&daddr=LAT,LON", each number with
  // six decimals and a decimal point whatever the process locale.
  static std::string directionsURL(const std::string& base, ui::Coordinate from, ui::Coordinate to);
  const std::string& directionsBaseURL() const { return directionsBaseURL_; }
  void setDirectionsBaseURL(std::string base) { directionsBaseURL_ = std::move(base); }

  // Portrait only (orientation 1).
  bool shouldAutorotateToInterfaceOrientation(long orientation) const { return orientation == 1; }

  // The pins' views, reused by kPinReuseIdentifier; nullptr for the user's place (the map's own
  // marker).
  std::shared_ptr<ui::MapAnnotationView> viewForAnnotation(
      ui::MapView& mapView, const std::shared_ptr<ui::MapAnnotation>& annotation) override;

 protected:
  ZubMapController() = default;
  void loadView() override;
  void viewDidLoad() override;

 private:
  EntityList data_;
  std::shared_ptr<ui::MapView> mapView_;
  std::shared_ptr<ui::BarButtonItem> directionsItem_;
  std::vector<std::shared_ptr<ui::PointAnnotation>> annotations_;
  std::string directionsBaseURL_ = kDefaultDirectionsBaseURL;
};
