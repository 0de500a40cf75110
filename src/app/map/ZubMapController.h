#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/interfaces/ZubPlacesMapScreen.h"
#include "ui/MapTypes.h"
#include "ui/MapView.h"
#include "ui/MapViewDelegate.h"
#include "ui/PointAnnotation.h"

namespace ui {
class MapTileLoader;
}

class ZubAnswer;
class ZubBaseEntity;
class ZubLocationManager;

// The screen that shows the places of one answer on a map: a pin per entity with a usable
// coordinate (its name and address in the callout), the region fitted to the pins or, for a
// single place, to the zoom level the answer service gave, and a directions button that hands a
// route from the user's place to the last pin to an outside maps web site. The map shows the
// street map's tiles and the user's place from the services it is given; an address that the
// desktop cannot open (the directions, the street map's credit page) is reported in an alert.
// Main loop only.
//
//   auto map = ZubMapController::create(*answer);
//   navigationController->pushViewController(map, true);
class ZubMapController : public ZubPlacesMapScreen, public ui::MapViewDelegate {
 public:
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
  // Where the directions link goes: the setting ZUB_DIRECTIONS_URL (an http(s) address with a
  // host), this default when it is unset.
  static constexpr const char* kDirectionsURLSetting = "ZUB_DIRECTIONS_URL";
  static constexpr const char* kDefaultDirectionsBaseURL = "https://maps.google.com";
  static constexpr const char* kPinReuseIdentifier = "point";
  // Where the tip of the pin art ("map_pin") lies in the picture, in points: the pin's view is
  // moved so that this point sits on the pin's coordinate.
  static constexpr ui::Point kPinTip{13, 35};

  // What the screen uses of the rest of the application. Services::fromSettings() gives the
  // user's place and the directions address that the settings give (ZUB_LOCATION,
  // ZUB_DIRECTIONS_URL) and no street map; the application's composition adds its location
  // manager and its street map tiles.
  struct Services {
    // The user's place; empty: none.
    std::function<std::optional<ui::Coordinate>()> location;
    // The street map's tiles; empty, or nullptr: the world picture only.
    std::function<std::shared_ptr<ui::MapTileLoader>()> tiles;
    std::string directionsBaseURL = kDefaultDirectionsBaseURL;
    static Services fromSettings();
  };

  // A screen for `data` (shown in that order) / for the answer's list entities; without services
  // it has Services::fromSettings().
  static std::shared_ptr<ZubMapController> create(EntityList data, Services services);
  static std::shared_ptr<ZubMapController> create(EntityList data);
  static std::shared_ptr<ZubMapController> create(ZubAnswer& answer, Services services);
  static std::shared_ptr<ZubMapController> create(ZubAnswer& answer);
  ~ZubMapController() override;

  const EntityList& data() const { return data_; }
  // Stores the entities; redraws the pins at once when the view is loaded (pins are rebuilt,
  // never updated in place).
  void setData(EntityList data) override;
  // The map, loading the view first when needed.
  const std::shared_ptr<ui::MapView>& mapView() override;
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

  // The user's place as the location service knows it: ZUB_LOCATION when it is set, else the
  // last fix of `manager` (nothing without one).
  static std::optional<ui::Coordinate> userLocation(const ZubLocationManager* manager);
  // The directions address that ZUB_DIRECTIONS_URL sets, else kDefaultDirectionsBaseURL.
  static std::string directionsBaseURLSetting();

  // Opens the route from the user's place to the last pin in the outside maps web site; without
  // a known user location it shows the "location unknown" alert instead, when the address cannot
  // be opened an alert saying so, and without pins it does nothing.
  void showDirections();
  // The link showDirections opens: base + "/maps?saddr=LAT,LON&daddr=LAT,LON", each number with
  // six decimals and a decimal point whatever the process locale.
  static std::string directionsURL(const std::string& base, ui::Coordinate from, ui::Coordinate to);
  const std::string& directionsBaseURL() const { return services_.directionsBaseURL; }
  void setDirectionsBaseURL(std::string base) { services_.directionsBaseURL = std::move(base); }
  // The "Directions" button of the navigation bar (made when the view loads).
  const std::shared_ptr<ui::BarButtonItem>& directionsItem() const { return directionsItem_; }

  // Portrait only (orientation 1).
  bool shouldAutorotateToInterfaceOrientation(long orientation) const { return orientation == 1; }

  // The pins' views, reused by kPinReuseIdentifier; nullptr for the user's place (the map's own
  // marker).
  std::shared_ptr<ui::MapAnnotationView> viewForAnnotation(
      ui::MapView& mapView, const std::shared_ptr<ui::MapAnnotation>& annotation) override;
  // The street map's credit page could not be opened: reported like a directions address.
  void mapViewDidFailToOpenURL(ui::MapView& mapView, const std::string& url) override;

 protected:
  explicit ZubMapController(Services services) : services_(std::move(services)) {}
  void loadView() override;
  void viewDidLoad() override;

 private:
  EntityList data_;
  std::shared_ptr<ui::MapView> mapView_;
  std::shared_ptr<ui::BarButtonItem> directionsItem_;
  std::vector<std::shared_ptr<ui::PointAnnotation>> annotations_;
  Services services_;

  // Tells the user that `url` could not be handed to the desktop.
  void reportUnopenedURL(const std::string& url);
};
