/*
 * Shows entities as pins on a map and hands a route to the last pin over to the desktop. The
 * entity list may be set before or after the view loads: setData() stores it, and
 * updateDataDisplay() rebuilds the pins, the directions button and the visible region from it once
 * the map view exists. A single place with a zoom level is framed through the pixel-space
 * conversions, other sets by the extent of their pins. showDirections() reads the pins and the map
 * view's user location, and a link that could not be opened ends in an alert.
 */
#include "app/map/ZubMapController.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>

#include "app/ZubLocationManager.h"
#include "app/map/ZubMapTiles.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubBaseEntity.h"
#include "platform/NumberText.h"
#include "platform/StringTable.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/Image.h"
#include "ui/MapAnnotationView.h"
#include "ui/MapProjection.h"
#include "ui/MapTileLoader.h"
#include "ui/NavigationItem.h"
#include "ui/UserLocationSetting.h"

namespace {

constexpr double kPi = std::numbers::pi;

// The entity's coordinate when it can carry a pin: both values present, finite, within the
// globe, and neither exactly 0 (a 0 stands for a missing value).
std::optional<ui::Coordinate> usableCoordinate(ZubBaseEntity& entity) {
  std::optional<double> latitude = entity.latitude();
  std::optional<double> longitude = entity.longitude();
  // A missing value becomes 0, so one test turns away both missing and zero values: latitude 51.5
  // with longitude 0 gets no pin.
  ui::Coordinate coordinate{latitude.value_or(0), longitude.value_or(0)};
  if (coordinate.latitude == 0 || coordinate.longitude == 0) return std::nullopt;
  if (!ui::MapProjection::isValidCoordinate(coordinate)) return std::nullopt;
  return coordinate;
}

// The entity's zoom level when it is a whole number of at least 0; text that is no number or
// a negative level counts as none.
std::optional<uint32_t> zoomLevel(ZubBaseEntity& entity) {
  std::optional<std::string> text = entity.propertyNamed("map_zoom_level");
  if (!text || !platform::NumberText::parseDouble(*text)) return std::nullopt;
  std::optional<int> level = entity.mapZoomLevel();
  if (!level || *level < 0) return std::nullopt;
  return static_cast<uint32_t>(*level);
}

// std::to_chars ignores the locale, so the decimal separator is a point in every language, as the
// comma separates the two coordinates in the link: 51.5 becomes "51.500000". If the conversion
// fails, nothing is appended.
void appendFixed6(std::string& out, double value) {
  char buffer[64];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
  if (error == std::errc()) out.append(buffer, end);
}

}  // namespace

ZubMapController::Services ZubMapController::Services::fromSettings() {
  Services services;
  // With no manager passed, the position can come only from the environment setting.
  services.location = [] { return userLocation(nullptr); };
  services.directionsBaseURL = directionsBaseURLSetting();
  return services;
}

// The environment setting wins over the manager's fix. Without a setting, a null manager or one
// with no fix yet gives no location.
std::optional<ui::Coordinate> ZubMapController::userLocation(const ZubLocationManager* manager) {
  if (auto setting = ui::UserLocationSetting::fromEnvironment()) return setting;
  std::optional<ZubLocationManager::Location> fix;
  if (manager) fix = manager->location();
  if (!fix) return std::nullopt;
  return ui::Coordinate{fix->latitude, fix->longitude};
}

std::string ZubMapController::directionsBaseURLSetting() {
  const char* setting = std::getenv(kDirectionsURLSetting);
  // A variable that is set but empty counts as unset and gives the default.
  return setting != nullptr && *setting != '\0' ? setting : kDefaultDirectionsBaseURL;
}

std::shared_ptr<ZubMapController> ZubMapController::create(EntityList data, Services services) {
  std::shared_ptr<ZubMapController> controller(new ZubMapController(std::move(services)));
  // The view is not loaded yet, so this only stores the list; viewDidLoad() places the pins.
  controller->setData(std::move(data));
  return controller;
}

std::shared_ptr<ZubMapController> ZubMapController::create(EntityList data) {
  return create(std::move(data), Services::fromSettings());
}

std::shared_ptr<ZubMapController> ZubMapController::create(ZubAnswer& answer) {
  return create(answer, Services::fromSettings());
}

std::shared_ptr<ZubMapController> ZubMapController::create(ZubAnswer& answer, Services services) {
  EntityList data;
  for (auto& entity : answer.answerEntities()) data.push_back(entity);
  return create(std::move(data), std::move(services));
}

// The map view may be held elsewhere and outlive the controller, so it stops showing the user's
// location and loses its delegate here.
ZubMapController::~ZubMapController() {
  if (mapView_) {
    mapView_->setShowsUserLocation(false);
    mapView_->setDelegate({});
  }
}

void ZubMapController::setData(EntityList data) {
  data_ = std::move(data);
  if (isViewLoaded()) updateDataDisplay();
}

const std::shared_ptr<ui::MapView>& ZubMapController::mapView() {
  // Called for its effect: loading the view is what creates mapView_.
  view();
  return mapView_;
}

void ZubMapController::loadView() {
  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
  root->setBackgroundColor(ui::Color::white());
  mapView_ = std::make_shared<ui::MapView>(root->bounds());
  mapView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  // shared_from_this() needs a controller already owned by a shared_ptr, which the create()
  // functions provide.
  std::shared_ptr<ui::MapViewDelegate> self =
      std::static_pointer_cast<ZubMapController>(shared_from_this());
  mapView_->setDelegate(self);
  // With no location service the map view still gets a provider it can call, one that reports no
  // position.
  mapView_->setUserLocationProvider(
      services_.location ? services_.location : [] { return std::optional<ui::Coordinate>(); });
  mapView_->setShowsUserLocation(true);
  mapView_->setOfflineText(platform::StringTable::localizedString("MAP_OFFLINE"));
  if (services_.tiles) mapView_->setTileLoader(services_.tiles());
  root->addSubview(mapView_);
  setView(root);
}

void ZubMapController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  navigationItem()->setBackBarButtonItem(std::make_shared<ui::BarButtonItem>(
      ui::Image::named("back_map"), ui::BarButtonItemStyle::Bordered));
  // The controller keeps the button and the button keeps this handler; a strong pointer would
  // close the circle and neither would be freed.
  std::weak_ptr<ZubMapController> weak =
      std::static_pointer_cast<ZubMapController>(shared_from_this());
  directionsItem_ = std::make_shared<ui::BarButtonItem>(
      platform::StringTable::localizedString("MAP_DIRECTIONS"), ui::BarButtonItemStyle::Bordered,
      [weak](ui::BarButtonItem&) {
        if (auto controller = weak.lock()) controller->showDirections();
      });
  navigationItem()->setRightBarButtonItem(directionsItem_);
  annotations_.clear();
  annotations_.reserve(1);
  // Comes after the button is made, because the update also sets whether it is enabled.
  updateDataDisplay();
}

void ZubMapController::updateDataDisplay() {
  if (!mapView_) return;
  // The map view takes annotations by their base type, so the pins are copied into a list of that
  // type. They must leave the map before annotations_ is cleared, or the old pins could no longer
  // be named for removal.
  std::vector<std::shared_ptr<ui::MapAnnotation>> old(annotations_.begin(), annotations_.end());
  mapView_->removeAnnotations(old);
  annotations_.clear();

  // The limits start reversed, so the first pin sets all four. With no pin they stay so: the
  // centre becomes (90 - 90) * 0.5 = 0 for latitude and likewise 0 for longitude, and the negative
  // extents lead to the fallback span.
  double minLatitude = 90, maxLatitude = -90, minLongitude = 180, maxLongitude = -180;
  for (const auto& entity : data_) {
    if (!entity) continue;
    std::optional<ui::Coordinate> coordinate = usableCoordinate(*entity);
    if (!coordinate) continue;
    minLatitude = std::min(minLatitude, coordinate->latitude);
    maxLatitude = std::max(maxLatitude, coordinate->latitude);
    minLongitude = std::min(minLongitude, coordinate->longitude);
    maxLongitude = std::max(maxLongitude, coordinate->longitude);
    auto pin = std::make_shared<ui::PointAnnotation>();
    pin->setCoordinate(*coordinate);
    pin->setTitle(entity->displayName().value_or(""));
    pin->setSubtitle(entity->address().value_or(""));
    annotations_.push_back(pin);
    mapView_->addAnnotation(pin);
    mapView_->deselectAnnotation(pin, false);
  }
  // Directions need a destination, so the button works only while there is a pin.
  if (directionsItem_) directionsItem_->setEnabled(!annotations_.empty());

  ui::CoordinateRegion region;
  // The middle of the pins' bounding box, not their average: latitudes 50, 51 and 54 give 52.
  region.center = {(minLatitude + maxLatitude) * 0.5, (minLongitude + maxLongitude) * 0.5};
  std::optional<uint32_t> zoom;
  // A zoom level frames a single place: only when the one entity given has a pin.
  if (data_.size() == 1 && annotations_.size() == 1 && data_.front())
    zoom = zoomLevel(*data_.front());
  if (zoom) {
    // With a single pin the minimum equals the maximum, so these are its own coordinates.
    region.center = {minLatitude, minLongitude};
    region.span = coordinateSpanWithMapView(*mapView_, region.center, *zoom);
  } else {
    // One pin, or several at the same spot, has an extent of 0, which would give a region without
    // size; small extents take the fallback span instead. Each axis is decided on its own, so pins
    // along one meridian are enlarged in latitude and use the fallback in longitude.
    double latitudeExtent = maxLatitude - minLatitude;
    double longitudeExtent = maxLongitude - minLongitude;
    region.span.latitudeDelta =
        latitudeExtent > kSmallExtent ? latitudeExtent * kEnlargement : kFallbackSpan;
    region.span.longitudeDelta =
        longitudeExtent > kSmallExtent ? longitudeExtent * kEnlargement : kFallbackSpan;
  }
  mapView_->setRegion(region);
}

// Mercator x in whole pixels: longitude 0 falls on kOffset, and each degree east adds kRadius * pi
// / 180.
double ZubMapController::longitudeToPixelSpaceX(double longitude) {
  return std::round(longitude * kRadius * kPi / 180 + kOffset);
}

// Mercator y in whole pixels, growing southwards, hence the negative radius. At the equator the
// sine is 0 and the logarithm of 1 is 0, which leaves kOffset. The sine and logarithm are taken in
// single precision, so changing the types can shift the result by some pixels.
double ZubMapController::latitudeToPixelSpaceY(double latitude) {
  float radians = static_cast<float>(latitude * kPi / 180);
  float s = std::sin(radians);
  float logarithm = std::log((1.0f + s) / (1.0f - s));
  return std::round(static_cast<double>(logarithm) * (-kRadius) * 0.5 + kOffset);
}

double ZubMapController::pixelSpaceXToLongitude(double pixelX) {
  return (std::round(pixelX) - kOffset) / kRadius * 180 / kPi;
}

// The inverse of latitudeToPixelSpaceY(): at kOffset the exponential is 1, its arctangent pi / 4,
// and pi / 2 - 2 * pi / 4 = 0, the equator. The input is rounded first, so positions within one
// pixel give the same latitude.
double ZubMapController::pixelSpaceYToLatitude(double pixelY) {
  return (kPi / 2 - 2 * std::atan(std::exp((std::round(pixelY) - kOffset) / kRadius))) * 180 / kPi;
}

ui::CoordinateSpan ZubMapController::coordinateSpanWithMapView(const ui::MapView& mapView,
                                                               ui::Coordinate center,
                                                               uint32_t zoomLevel) {
  double centerX = longitudeToPixelSpaceX(center.longitude);
  double centerY = latitudeToPixelSpaceY(center.latitude);
  // Signed 64-bit, so a zoom level above the reference gives a negative exponent instead of
  // wrapping round. Two levels below the reference give a scale of 4: each point of the view then
  // covers 4 pixels of the reference space.
  int64_t exponent = int64_t{kReferenceZoom} - int64_t{zoomLevel};
  double scale = std::pow(2.0, static_cast<double>(exponent));
  double scaledWidth = scale * mapView.bounds().width();
  double scaledHeight = scale * mapView.bounds().height();
  double left = centerX - scaledWidth * 0.5;
  double top = centerY - scaledHeight * 0.5;
  // The view's edges are converted back to degrees one by one, because in Mercator the same number
  // of pixels spans fewer degrees of latitude away from the equator.
  ui::CoordinateSpan span;
  span.longitudeDelta = pixelSpaceXToLongitude(scaledWidth + left) - pixelSpaceXToLongitude(left);
  // y grows downwards, so the bottom edge has the smaller latitude; the minus sign makes the span
  // positive.
  span.latitudeDelta = -(pixelSpaceYToLatitude(scaledHeight + top) - pixelSpaceYToLatitude(top));
  return span;
}

std::string ZubMapController::directionsURL(const std::string& base, ui::Coordinate from,
                                            ui::Coordinate to) {
  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  // Trailing slashes of the base are gone by now, so exactly one stands before "maps". From (51.5,
  // -0.12) the start reads "51.500000,-0.120000", latitude first.
  url += "/maps?saddr=";
  appendFixed6(url, from.latitude);
  url += ',';
  appendFixed6(url, from.longitude);
  url += "&daddr=";
  appendFixed6(url, to.latitude);
  url += ',';
  appendFixed6(url, to.longitude);
  return url;
}

void ZubMapController::showDirections() {
  if (!mapView_ || annotations_.empty()) return;
  // Pins are in the order of the entities, so with several places the route leads to the last one
  // that has a usable coordinate.
  ui::Coordinate destination = annotations_.back()->coordinate();
  const std::optional<ui::Coordinate>& here = mapView_->userLocation()->location();
  // A route needs a starting point; without a known position the user is told so and nothing is
  // opened.
  if (!here) {
    auto alert = std::make_shared<ui::AlertView>(
        platform::StringTable::localizedString("MAP_NO_LOCATION"),
        platform::StringTable::localizedString("MAP_NO_LOCATION_BODY"),
        std::weak_ptr<ui::AlertViewDelegate>(), platform::StringTable::localizedString("BUTTON_OK"),
        std::vector<std::string>{});
    alert->show();
    return;
  }
  std::string url = directionsURL(services_.directionsBaseURL, *here, destination);
  // The desktop answers later whether a program took the link.
  std::weak_ptr<ZubMapController> weak =
      std::static_pointer_cast<ZubMapController>(shared_from_this());
  // The answer may come after the controller is gone, so it is held weakly and the link is copied
  // into the callback. Success needs no message.
  ui::Application::shared().openURL(url, [weak, url](bool opened) {
    auto controller = weak.lock();
    if (controller && !opened) controller->reportUnopenedURL(url);
  });
}

void ZubMapController::mapViewDidFailToOpenURL(ui::MapView& mapView, const std::string& url) {
  (void)mapView;
  // Links the map view failed to open itself get the same alert as the directions link.
  reportUnopenedURL(url);
}

void ZubMapController::reportUnopenedURL(const std::string& url) {
  std::string message = platform::StringTable::localizedString("MAP_CANNOT_OPEN_BODY");
  // Only the first placeholder is replaced, and the 2 skips its two characters. The link is joined
  // in as plain text, so percent signs in it are not read as placeholders. A translation without a
  // placeholder is shown as it stands.
  if (size_t placeholder = message.find("%@"); placeholder != std::string::npos) {
    message = message.substr(0, placeholder) + url + message.substr(placeholder + 2);
  }
  auto alert = std::make_shared<ui::AlertView>(
      platform::StringTable::localizedString("MAP_CANNOT_OPEN"), message,
      std::weak_ptr<ui::AlertViewDelegate>(), platform::StringTable::localizedString("BUTTON_OK"),
      std::vector<std::string>{});
  alert->show();
}

std::shared_ptr<ui::MapAnnotationView> ZubMapController::viewForAnnotation(
    ui::MapView& mapView, const std::shared_ptr<ui::MapAnnotation>& annotation) {
  // The user's own position is an annotation too, but it must not get a place's pin.
  if (annotation == mapView.userLocation()) return nullptr;
  auto view = mapView.dequeueReusableAnnotationViewWithIdentifier(kPinReuseIdentifier);
  if (view) {
    // A reused view was set up by the other branch and keeps its picture and offsets; only the
    // annotation it stands for changes.
    view->setAnnotation(annotation);
  } else {
    view = std::make_shared<ui::MapAnnotationView>(annotation, kPinReuseIdentifier);
    view->setCanShowCallout(true);
    view->setImage(ui::Image::named("map_pin"));
    // The view is centred on the coordinate before the offset: move it so the tip lands there.
    ui::Size pin = view->bounds().size;
    // For example, a picture 32 by 40 with its tip at (8, 36) moves by (16 - 8, 20 - 36) = (8,
    // -16), right and up, until the tip marks the place.
    view->setCenterOffset({pin.width / 2 - kPinTip.x, pin.height / 2 - kPinTip.y});
    view->setCalloutOffset({-9, 1});
  }
  // Done for new and reused views alike, so no accessory is carried over from an earlier use.
  view->setRightCalloutAccessoryView(nullptr);
  return view;
}
