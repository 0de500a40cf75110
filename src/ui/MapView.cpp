/*
 * Shows a rectangle of the Mercator plane, visible_, from which pin positions, wanted tiles and
 * the drawn picture are worked out. Once the view has a size, a new region, a zoom or a drag
 * changes that rectangle and passes through keepVisibleInWorld, which also posts a tile update to
 * the main loop. Gestures then write the region back from the rectangle. Layout places pins,
 * callout and notes; drawRect paints world, tiles and scale bar into a surface that is reused
 * until geometry or content changes. Posted work and callbacks hold the view weakly, so it may go
 * before they run.
 */
#include "ui/MapView.h"

#include <algorithm>
#include <cmath>

#include "platform/RunLoop.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/MapBaseLayer.h"
#include "ui/MapCalloutView.h"
#include "ui/MapProjection.h"
#include "ui/MapScaleBar.h"
#include "ui/MapTileGrid.h"
#include "ui/MapTileLayer.h"
#include "ui/MapTileLoader.h"
#include "ui/MapUserLocationView.h"
#include "ui/UserLocationSetting.h"
#include "ui/Window.h"

namespace ui {

namespace {

constexpr double kWorld = MapProjection::kWorldSize;
// How far a touch moves before it pans the map instead of tapping.
constexpr double kDragSlop = 4;
// How close the callout keeps to the view's sides.
constexpr double kCalloutMargin = 4;
// How far the credit line and the offline line keep from the view's edges.
constexpr double kNoteMargin = 3;

}  // namespace

MapView::MapView(const Rect& frame) : View(frame) {
  setClipsToBounds(true);
  // drawRect fills the map with this colour while there is no base layer to draw.
  setBackgroundColor(Color::rgba(0.667, 0.827, 0.875));
  fitVisibleToRegion();
}

MapView::~MapView() {
  if (cache_) cairo_surface_destroy(cache_);
}

// Without a window a scale of 2 is assumed. The result is above zero in every case, which drawRect
// needs because it divides by it.
double MapView::drawingScale() const {
  double scale = window() != nullptr ? window()->scale() : 2;
  return scale > 0 ? scale : 1;
}

// Snaps a scale to a whole zoom level; fewer units per point means closer in. Fitting a region
// takes the level from levelShowingAtLeast, while a user's zoom takes the nearest one: 3.4 becomes
// 3, and -0.7 becomes 0. The cap by worldFill keeps the longer side from spanning more than one
// world, and there the scale need not be a whole level. The view must have a size.
double MapView::allowedUnitsPerPoint(double units, bool nearest) const {
  Size size = bounds().size;
  const double worldFill = kWorld / std::max(size.width, size.height);
  int level = MapTileGrid::levelShowingAtLeast(units);
  if (nearest) {
    double wished = std::round(MapTileGrid::levelForUnitsPerPoint(units));
    level = static_cast<int>(std::clamp(wished, 0.0, double{MapTileGrid::kMaxLevel}));
  }
  return std::min(MapTileGrid::unitsPerPointAtLevel(level), worldFill);
}

// The width alone is enough because a fitted rectangle has the view's proportions. A view without
// width gets 1, so callers can divide by the result.
double MapView::unitsPerPoint() const {
  double width = bounds().width();
  return width > 0 ? visible_.size.width / width : 1;
}

bool MapView::setRegion(const CoordinateRegion& region) {
  std::optional<CoordinateRegion> valid = MapProjection::validatedRegion(region);
  // Nothing has been changed yet, so a refused region leaves the map as it was.
  if (!valid) return false;
  region_ = *valid;
  fitVisibleToRegion();
  setNeedsLayout();
  setNeedsDisplay();
  return true;
}

void MapView::fitVisibleToRegion() {
  MapRect wanted = MapProjection::mapRectForRegion(region_);
  MapPoint center = MapProjection::mapPointForCoordinate(region_.center);
  Size size = bounds().size;
  // Recorded even for an empty view, so layout and updateTiles notice when the size changes and
  // fit again from region_.
  fittedSize_ = size;
  // No scale can be worked out without a size; the plain rectangle stands until there is one.
  if (!(size.width > 0) || !(size.height > 0)) {
    visible_ = wanted;
    return;
  }
  // The larger ratio shows the whole region: 1000 by 400 units in a view of 100 by 100 points need
  // 10 units per point, which makes 1000 by 1000 visible before the level is chosen.
  double units = std::max(wanted.size.width / size.width, wanted.size.height / size.height);
  units = allowedUnitsPerPoint(units, false);
  visible_.size = {size.width * units, size.height * units};
  visible_.origin = {center.x - visible_.size.width / 2, center.y - visible_.size.height / 2};
  keepVisibleInWorld();
}

void MapView::keepVisibleInWorld() {
  scheduleTileUpdate();
  // Only the middle is brought into the world; the left or right edge may still lie outside it.
  // fmod keeps the sign, hence the addition: a middle at -0.1 worlds becomes 0.9.
  double midX = std::fmod(visible_.midX(), kWorld);
  if (midX < 0) midX += kWorld;
  visible_.origin.x = midX - visible_.size.width / 2;
  // The clamp below needs an upper bound that is not negative, so a rectangle at least as tall as
  // the world is centred instead.
  if (visible_.size.height >= kWorld) {
    visible_.origin.y = kWorld / 2 - visible_.size.height / 2;
  } else {
    visible_.origin.y = std::clamp(visible_.origin.y, 0.0, kWorld - visible_.size.height);
  }
}

// The reverse of fitVisibleToRegion: here the region follows the rectangle. Recording the size
// marks the rectangle as fitted, so the coming layout does not work it out anew from the region.
void MapView::visibleChangedByUser() {
  region_ = MapProjection::regionForMapRect(visible_);
  fittedSize_ = bounds().size;
  setNeedsLayout();
  setNeedsDisplay();
}

// A factor below 1 zooms in. The map point under `anchor` stays there: with anchor.x at 100, going
// from 8 to 4 units per point moves the left edge 800 - 400 = 400 units east. keepVisibleInWorld
// may still shift the map near its top or bottom.
void MapView::zoomBy(double factor, Point anchor) {
  Size size = bounds().size;
  if (!std::isfinite(factor) || factor <= 0 || !(size.width > 0) || !(size.height > 0)) return;
  double units = unitsPerPoint();
  double next = allowedUnitsPerPoint(units * factor, true);
  MapPoint fixed{visible_.minX() + anchor.x * units, visible_.minY() + anchor.y * units};
  visible_.size = {size.width * next, size.height * next};
  visible_.origin = {fixed.x - anchor.x * next, fixed.y - anchor.y * next};
  keepVisibleInWorld();
  visibleChangedByUser();
}

void MapView::addAnnotation(const std::shared_ptr<MapAnnotation>& annotation) {
  // Annotations are told apart by address, so adding the same object twice makes one pin.
  if (!annotation || views_.count(annotation.get()) != 0) return;
  annotations_.push_back(annotation);
  auto view = makeViewFor(annotation);
  views_[annotation.get()] = view;
  addSubview(view);
  // Raised in this order, the marker ends above the new pin and the callout above both.
  if (userLocationView_) bringSubviewToFront(userLocationView_.get());
  if (callout_ && callout_->superview()) bringSubviewToFront(callout_.get());
  setNeedsLayout();
}

void MapView::addAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& annotations) {
  for (const auto& annotation : annotations) addAnnotation(annotation);
}

void MapView::removeAnnotation(const std::shared_ptr<MapAnnotation>& annotation) {
  auto found = std::find(annotations_.begin(), annotations_.end(), annotation);
  if (!annotation || found == annotations_.end()) return;
  // Done while views_ still holds the pin, since deselecting looks its view up to clear the
  // selected state.
  if (selected_ == annotation) deselectAnnotation(annotation, false);
  annotations_.erase(found);
  auto view = views_.find(annotation.get());
  if (view == views_.end()) return;
  std::shared_ptr<MapAnnotationView> removed = view->second;
  views_.erase(view);
  removed->removeFromSuperview();
  removed->prepareForReuse();
  // A view without an identifier cannot be asked for again and is let go; the default pins are
  // made with an empty one.
  if (!removed->reuseIdentifier().empty()) {
    reusable_[removed->reuseIdentifier()].push_back(removed);
  }
}

void MapView::removeAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& annotations) {
  // A copy: the caller may pass annotations() itself.
  std::vector<std::shared_ptr<MapAnnotation>> copy = annotations;
  for (const auto& annotation : copy) removeAnnotation(annotation);
}

std::shared_ptr<MapAnnotationView> MapView::viewForAnnotation(
    const MapAnnotation* annotation) const {
  // The user's marker is kept apart from views_, so it has to be matched first.
  if (annotation != nullptr && annotation == userLocation_.get()) return userLocationView_;
  auto found = views_.find(annotation);
  return found == views_.end() ? nullptr : found->second;
}

std::shared_ptr<MapAnnotationView> MapView::dequeueReusableAnnotationViewWithIdentifier(
    const std::string& identifier) {
  auto queue = reusable_.find(identifier);
  if (queue == reusable_.end() || queue->second.empty()) return nullptr;
  std::shared_ptr<MapAnnotationView> view = queue->second.back();
  // Taken out of the queue, so one view never serves two annotations at once.
  queue->second.pop_back();
  return view;
}

std::shared_ptr<MapAnnotationView> MapView::makeViewFor(
    const std::shared_ptr<MapAnnotation>& annotation) {
  std::shared_ptr<MapAnnotationView> view;
  // The delegate is asked for the user's marker as well; when it returns nullptr, or there is no
  // delegate, a standard view is made.
  if (auto delegate = delegate_.lock()) view = delegate->viewForAnnotation(*this, annotation);
  if (!view) {
    if (annotation == userLocation_) {
      view = std::make_shared<MapUserLocationView>(annotation);
    } else {
      view = std::make_shared<MapAnnotationView>(annotation, "");
      view->setImage(Image::named("map_pin"));
      // Lifts the view by half its height, so its bottom edge sits on the coordinate: a pin 40
      // points tall moves up by 20.
      view->setCenterOffset({0, -view->bounds().height() / 2});
    }
  }
  // A reused view may still carry its former annotation, and selectTappedView relies on this link
  // to know what was tapped.
  if (view->annotation() != annotation) view->setAnnotation(annotation);
  return view;
}

void MapView::selectAnnotation(const std::shared_ptr<MapAnnotation>& annotation, bool animated) {
  (void)animated;
  auto view = viewForAnnotation(annotation.get());
  // The user's marker cannot be selected, and neither can an annotation that was not added.
  if (!view || annotation == userLocation_) return;
  if (selected_ && selected_ != annotation) deselectAnnotation(selected_, false);
  selected_ = annotation;
  view->setSelected(true);
  bringSubviewToFront(view.get());
  std::string title = annotation->title();
  std::string subtitle = annotation->subtitle();
  // The annotation stays selected even when there is no callout to show for it.
  if (!view->canShowCallout() || (title.empty() && subtitle.empty())) return;
  if (!callout_) callout_ = std::make_shared<MapCalloutView>();
  callout_->setTexts(title, subtitle);
  addSubview(callout_);
  // Uses the pin's present frame; the layout requested next places the callout again after the
  // pins.
  placeCallout();
  setNeedsLayout();
}

void MapView::deselectAnnotation(const std::shared_ptr<MapAnnotation>& annotation, bool animated) {
  (void)animated;
  if (!annotation || annotation != selected_) return;
  if (auto view = viewForAnnotation(annotation.get())) view->setSelected(false);
  // Callers may pass selected_ itself by reference, so `annotation` can be null from here on.
  selected_ = nullptr;
  if (callout_) callout_->removeFromSuperview();
}

std::shared_ptr<MapCalloutView> MapView::calloutView() const {
  // The callout object is kept for the next selection, so its superview tells whether it is
  // showing.
  return callout_ && callout_->superview().get() == this ? callout_ : nullptr;
}

void MapView::setShowsUserLocation(bool shows) {
  showsUserLocation_ = shows;
  std::optional<Coordinate> location;
  if (shows) {
    location = locationProvider_ ? locationProvider_() : UserLocationSetting::fromEnvironment();
  }
  // Turning the marker off passes an empty location, which makes updateUserLocationView remove the
  // view.
  userLocation_->setLocation(location);
  updateUserLocationView();
}

void MapView::setUserLocationProvider(LocationProvider provider) {
  locationProvider_ = std::move(provider);
  if (showsUserLocation_) setShowsUserLocation(true);
}

void MapView::updateUserLocationView() {
  // The marker exists only while it is switched on and a location is known; when the view already
  // agrees with that, nothing happens.
  bool wanted = showsUserLocation_ && userLocation_->location().has_value();
  if (wanted && !userLocationView_) {
    userLocationView_ = makeViewFor(userLocation_);
    addSubview(userLocationView_);
    if (callout_ && callout_->superview()) bringSubviewToFront(callout_.get());
    setNeedsLayout();
  } else if (!wanted && userLocationView_) {
    userLocationView_->removeFromSuperview();
    userLocationView_ = nullptr;
  }
}

Point MapView::convertCoordinateToPoint(Coordinate coordinate) const {
  // With the middle at 0.95 worlds and the place at 0.02, the difference of 0.93 rounds to 1 and
  // the place is put at 1.02, just right of the middle and not far off to the left.
  MapPoint point = MapProjection::mapPointForCoordinate(coordinate);
  // The copy of the world nearest the middle of the view.
  point.x += std::round((visible_.midX() - point.x) / kWorld) * kWorld;
  double units = unitsPerPoint();
  return {(point.x - visible_.minX()) / units, (point.y - visible_.minY()) / units};
}

Coordinate MapView::convertPointToCoordinate(Point point) const {
  double units = unitsPerPoint();
  Coordinate coordinate = MapProjection::coordinateForMapPoint(
      {visible_.minX() + point.x * units, visible_.minY() + point.y * units});
  // The rectangle may reach past either side of the world, where the plain longitude can leave the
  // usual range.
  coordinate.longitude = MapProjection::wrappedLongitude(coordinate.longitude);
  return coordinate;
}

void MapView::setBaseLayer(std::shared_ptr<MapBaseLayer> layer) {
  baseLayer_ = std::move(layer);
  // The cached picture may hold the old layer. After a null layer, the next drawing that needs the
  // world asks for the shared one.
  cacheValid_ = false;
  setNeedsDisplay();
}

void MapView::setTileLoader(std::shared_ptr<MapTileLoader> loader) {
  // Setting the same loader again keeps the layer and what it is loading.
  if (tileLayer_ && loader == tileLayer_->loader()) return;
  tileLayer_.reset();
  if (attributionButton_) attributionButton_->removeFromSuperview();
  attributionButton_.reset();
  if (offlineLabel_) offlineLabel_->setHidden(true);
  cacheValid_ = false;
  setNeedsDisplay();
  if (!loader) return;
  // Empty unless a shared_ptr already owns the view, and then the callbacks below would do
  // nothing.
  std::weak_ptr<View> weak = weak_from_this();
  tileLayer_ = MapTileLayer::create(std::move(loader), [weak] {
    if (auto view = weak.lock()) static_cast<MapView&>(*view).tilesChanged();
  });
  const std::string& credit = tileLayer_->loader()->source().attribution();
  if (!credit.empty()) {
    attributionButton_ = Button::buttonWithType(ButtonType::Custom);
    attributionButton_->setTitle(credit, ControlStateNormal);
    attributionButton_->setTitleFont(Font::systemFont(10));
    attributionButton_->setTitleColor(Color::rgba(0.2, 0.2, 0.2), ControlStateNormal);
    attributionButton_->setTitleColor(Color::rgba(0.0, 0.33, 0.8), ControlStateHighlighted);
    attributionButton_->setBackgroundColor(Color::rgba(1, 1, 1, 0.8));
    attributionButton_->setCornerRadius(3);
    attributionButton_->setContentEdgeInsets({1, 4, 1, 4});
    attributionButton_->setAccessibilityLabel(credit);
    attributionButton_->addTarget(
        [weak](Control&, const Event*) {
          if (auto view = weak.lock()) static_cast<MapView&>(*view).openAttribution();
        },
        ControlEventTouchUpInside);
    addSubview(attributionButton_);
  }
  // The label outlives a change of loader, so a text set earlier is kept.
  if (!offlineLabel_) setOfflineText(kDefaultOfflineText);
  setNeedsLayout();
  scheduleTileUpdate();
}

void MapView::setOfflineText(const std::string& text) {
  if (!offlineLabel_) {
    offlineLabel_ = std::make_shared<Label>();
    offlineLabel_->setFont(Font::boldSystemFont(12));
    offlineLabel_->setTextColor(Color::rgba(0.25, 0.25, 0.25));
    offlineLabel_->setTextAlignment(TextAlignment::Center);
    offlineLabel_->setBackgroundColor(Color::rgba(1, 1, 1, 0.85));
    offlineLabel_->setCornerRadius(4);
    // Starts hidden; updateOfflineLabel decides when it shows.
    offlineLabel_->setHidden(true);
    addSubview(offlineLabel_);
  }
  offlineLabel_->setText(text);
  setNeedsLayout();
}

void MapView::openAttribution() {
  if (!tileLayer_) return;
  // A copy, because the answer below may come after the loader has been replaced.
  const std::string url = tileLayer_->loader()->source().attributionURL();
  if (url.empty()) return;
  // The desktop answers later whether a program took the link.
  std::weak_ptr<View> weak = weak_from_this();
  Application::shared().openURL(url, [weak, url](bool opened) {
    auto view = std::static_pointer_cast<MapView>(weak.lock());
    if (!view || opened) return;
    if (auto delegate = view->delegate_.lock()) delegate->mapViewDidFailToOpenURL(*view, url);
  });
}

void MapView::scheduleTileUpdate() {
  // The flag stays set until updateTiles runs, so many moves in one turn of the main loop ask for
  // tiles once.
  if (!tileLayer_ || tileUpdateScheduled_) return;
  // Not owned yet (being made): moving into a window asks for the tiles.
  std::weak_ptr<View> weak = weak_from_this();
  if (weak.expired()) return;
  tileUpdateScheduled_ = true;
  platform::RunLoop::main().post([weak] {
    if (auto view = weak.lock()) static_cast<MapView&>(*view).updateTiles();
  });
}

void MapView::updateTiles() {
  // Cleared before the refit below, which posts one more update through keepVisibleInWorld. By
  // then the sizes agree, so it ends there.
  tileUpdateScheduled_ = false;
  if (!tileLayer_) return;
  if (window() == nullptr) {
    tileLayer_->stop();
    return;
  }
  if (!(fittedSize_ == bounds().size)) fitVisibleToRegion();
  tileLayer_->want(visible_, bounds().size, drawingScale());
  updateOfflineLabel();
}

void MapView::worldLoaded() {
  cacheValid_ = false;
  setNeedsDisplay();
}

void MapView::tilesChanged() {
  cacheValid_ = false;
  setNeedsDisplay();
  updateOfflineLabel();
}

void MapView::updateOfflineLabel() {
  if (!offlineLabel_) return;
  // Being offline is not enough: while the tiles on hand cover the visible part, the label stays
  // hidden.
  bool offline = tileLayer_ && tileLayer_->loader()->isOffline() &&
                 !tileLayer_->isComplete(visible_, bounds().size, drawingScale());
  // True when the label already is as it should be, which spares a layout on each tile that
  // arrives.
  if (offlineLabel_->isHidden() == !offline) return;
  offlineLabel_->setHidden(!offline);
  setNeedsLayout();
}

bool MapView::isLoadingContent() const {
  // While offline this is false even if tiles are missing.
  return tileLayer_ && window() != nullptr && !tileLayer_->loader()->isOffline() &&
         !tileLayer_->isComplete(visible_, bounds().size, drawingScale());
}

void MapView::didMoveToWindow() {
  if (!tileLayer_) return;
  if (window() == nullptr) {
    tileLayer_->stop();
  } else {
    scheduleTileUpdate();
  }
}

void MapView::layoutSubviews() {
  // Must come before the conversions below, which rely on visible_ having the view's proportions.
  if (!(fittedSize_ == bounds().size)) fitVisibleToRegion();
  if (showsUserLocation_) {
    std::optional<Coordinate> location =
        locationProvider_ ? locationProvider_() : UserLocationSetting::fromEnvironment();
    if (location != userLocation_->location()) {
      userLocation_->setLocation(location);
      // A marker made here gets its place further down in this same pass.
      updateUserLocationView();
    }
  }
  for (const auto& [annotation, view] : views_) {
    Point at = convertCoordinateToPoint(annotation->coordinate());
    Point offset = view->centerOffset();
    view->setCenter({at.x + offset.x, at.y + offset.y});
  }
  if (userLocationView_) {
    Point at = convertCoordinateToPoint(userLocation_->coordinate());
    Point offset = userLocationView_->centerOffset();
    userLocationView_->setCenter({at.x + offset.x, at.y + offset.y});
  }
  // After the pins, because the callout is placed from the selected pin's frame.
  placeCallout();
  placeNotes();
}

void MapView::placeNotes() {
  Size size = bounds().size;
  if (attributionButton_) {
    Size fits = attributionButton_->sizeThatFits(size);
    attributionButton_->setFrame(Rect(size.width - fits.width - kNoteMargin,
                                      size.height - fits.height - kNoteMargin, fits.width,
                                      fits.height));
    bringSubviewToFront(attributionButton_.get());
  }
  if (offlineLabel_ && !offlineLabel_->isHidden()) {
    Size fits = offlineLabel_->sizeThatFits(size);
    // Adds 8 points on each side of the text, so 100 becomes 116, but keeps within the margins of
    // a narrow view.
    double width = std::min(fits.width + 16, size.width - 2 * kNoteMargin);
    offlineLabel_->setFrame(
        Rect((size.width - width) / 2, 2 * kNoteMargin, width, fits.height + 8));
    bringSubviewToFront(offlineLabel_.get());
  }
}

void MapView::placeCallout() {
  auto callout = calloutView();
  auto view = selected_ ? viewForAnnotation(selected_.get()) : nullptr;
  if (!callout || !view) return;
  Rect pin = view->frame();
  Point tip{pin.midX() + view->calloutOffset().x, pin.minY() + view->calloutOffset().y};
  double width = callout->bounds().width();
  double height = callout->bounds().height();
  double x = tip.x - width / 2;
  double room = bounds().width() - width - 2 * kCalloutMargin;
  // In a view 320 wide, a bubble of 200 over a tip at 40 would start at -60 and is moved to 4. A
  // bubble too wide for the margins stays centred on the tip.
  if (room >= 0) x = std::clamp(x, kCalloutMargin, kCalloutMargin + room);
  // The arrow points at the pin even when that pushes the bubble past the edge.
  const double inset = MapCalloutView::kArrowInset;
  // Keeps the arrow, at tip.x - x, at least `inset` from both ends of the bubble.
  if (width > 2 * inset) x = std::clamp(x, tip.x - (width - inset), tip.x - inset);
  callout->setFrame(Rect(x, tip.y - height, width, height));
  callout->setArrowX(tip.x - x);
}

void MapView::drawRect(cairo_t* cr, const Rect& rect) {
  (void)rect;
  Size size = bounds().size;
  if (!(size.width > 0) || !(size.height > 0)) return;
  const double scale = drawingScale();
  // The flag stands for changed content, such as new tiles; the other tests catch changed
  // geometry.
  if (!cache_ || !cacheValid_ || !(cacheRect_ == visible_) || !(cacheSize_ == size) ||
      cacheScale_ != scale) {
    // Rounded up so that a part of a pixel is still covered: 100.5 points at scale 1 take 101.
    int width = static_cast<int>(std::ceil(size.width * scale));
    int height = static_cast<int>(std::ceil(size.height * scale));
    if (!cache_ || cairo_image_surface_get_width(cache_) != width ||
        cairo_image_surface_get_height(cache_) != height) {
      if (cache_) cairo_surface_destroy(cache_);
      cache_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    }
    cairo_t* offscreen = cairo_create(cache_);
    cairo_scale(offscreen, scale, scale);
    // The world picture is made (once per process, off the main loop) only when something shows
    // it; until it is there the sea stands in.
    auto world = [this, size](cairo_t* target) {
      // The layer stays null until the picture is there, so a later drawing asks again;
      // worldLoaded drops the cache to bring that drawing about.
      if (!baseLayer_) {
        std::weak_ptr<View> weak = weak_from_this();
        baseLayer_ = MapBaseLayer::sharedWhenLoaded([weak] {
          if (auto view = weak.lock()) static_cast<MapView&>(*view).worldLoaded();
        });
      }
      if (baseLayer_) {
        baseLayer_->draw(target, visible_, size);
      } else {
        backgroundColor().setSource(target);
        cairo_paint(target);
      }
    };
    if (tileLayer_) {
      tileLayer_->draw(offscreen, visible_, size, scale, world);
    } else {
      world(offscreen);
    }
    MapScaleBar::draw(offscreen, visible_, size);
    cairo_destroy(offscreen);
    cacheRect_ = visible_;
    cacheSize_ = size;
    cacheScale_ = scale;
    cacheValid_ = true;
  }
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, size.width, size.height);
  cairo_clip(cr);
  // The surface is in device pixels, so it is shrunk back to points: at scale 2, 640 pixels cover
  // 320 points.
  cairo_scale(cr, 1 / scale, 1 / scale);
  cairo_set_source_surface(cr, cache_, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

bool MapView::handleScrollWheel(Point location, double dx, double dy) {
  (void)dx;
  if (dy == 0 || !std::isfinite(dy)) return false;
  // Travel in one direction adds up to whole steps; a turn the other way starts afresh.
  if ((wheelTravel_ > 0) != (dy > 0)) wheelTravel_ = 0;
  wheelTravel_ += dy;
  double steps = std::trunc(wheelTravel_ / kWheelStep);
  // Travel short of a step is still taken as handled, and kept for the next event.
  if (steps == 0) return true;
  // Only whole steps are used up: after travel worth 2.5 steps, two zoom the map and half a step
  // remains.
  wheelTravel_ -= steps * kWheelStep;
  // Negative steps give the inverse factor, so one call zooms both ways.
  zoomBy(std::pow(kWheelZoomPerStep, steps), location);
  return true;
}

void MapView::touchesBegan(const TouchSet& touches, const Event* event) {
  (void)touches, (void)event;
  dragging_ = false;
}

void MapView::touchesMoved(const TouchSet& touches, const Event* event) {
  (void)event;
  if (touches.empty()) return;
  const auto& touch = touches.front();
  Point now = touch->locationInView(this);
  if (!dragging_) {
    // Measured from where the touch began, so a slow creep adds up to a drag. Once dragging, the
    // distance is not tested again.
    Point start = convertPointFromWindow(touch->startWindowLocation());
    if (std::hypot(now.x - start.x, now.y - start.y) <= kDragSlop) return;
    dragging_ = true;
  }
  Point before = touch->previousLocationInView(this);
  double units = unitsPerPoint();
  // Only the travel since the last event is applied, so the map does not jump when the drag
  // starts. It is subtracted because moving the map right shows what lies to the west.
  visible_.origin.x -= (now.x - before.x) * units;
  visible_.origin.y -= (now.y - before.y) * units;
  keepVisibleInWorld();
  visibleChangedByUser();
}

void MapView::touchesEnded(const TouchSet& touches, const Event* event) {
  (void)event;
  bool wasDrag = dragging_;
  dragging_ = false;
  // A touch that panned the map is no tap, so the selection survives a drag.
  if (wasDrag || touches.empty()) return;
  selectTappedView(touches.front()->view());
}

void MapView::touchesCancelled(const TouchSet& touches, const Event* event) {
  (void)touches, (void)event;
  dragging_ = false;
}

void MapView::selectTappedView(const std::shared_ptr<View>& hit) {
  // Climbs from the touched view, since a tap may land on a subview of a pin or of the callout.
  // The user's marker is passed over, so a tap on it ends like one on the bare map.
  for (auto v = hit; v && v.get() != this; v = v->superview()) {
    if (v == callout_) return;  // a tap on the callout keeps it open
    if (auto pin = std::dynamic_pointer_cast<MapAnnotationView>(v)) {
      if (pin->annotation() && pin->annotation() != userLocation_) {
        selectAnnotation(pin->annotation(), false);
        return;
      }
    }
  }
  if (selected_) deselectAnnotation(selected_, false);
}

}  // namespace ui
