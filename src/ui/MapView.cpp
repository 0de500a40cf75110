#include "ui/MapView.h"

#include <algorithm>
#include <cmath>

#include "ui/Image.h"
#include "ui/MapBaseLayer.h"
#include "ui/MapCalloutView.h"
#include "ui/MapProjection.h"
#include "ui/MapScaleBar.h"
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

}  // namespace

MapView::MapView(const Rect& frame) : View(frame) {
  setClipsToBounds(true);
  setBackgroundColor(Color::rgba(0.667, 0.827, 0.875));
  fitVisibleToRegion();
}

MapView::~MapView() {
  if (cache_) cairo_surface_destroy(cache_);
}

double MapView::unitsPerPoint() const {
  double width = bounds().width();
  return width > 0 ? visible_.size.width / width : 1;
}

bool MapView::setRegion(const CoordinateRegion& region) {
  std::optional<CoordinateRegion> valid = MapProjection::validatedRegion(region);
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
  fittedSize_ = size;
  if (!(size.width > 0) || !(size.height > 0)) {
    visible_ = wanted;
    return;
  }
  double units = std::max(wanted.size.width / size.width, wanted.size.height / size.height);
  units = std::min(units, kWorld / size.width);
  visible_.size = {size.width * units, size.height * units};
  visible_.origin = {center.x - visible_.size.width / 2, center.y - visible_.size.height / 2};
  keepVisibleInWorld();
}

void MapView::keepVisibleInWorld() {
  double midX = std::fmod(visible_.midX(), kWorld);
  if (midX < 0) midX += kWorld;
  visible_.origin.x = midX - visible_.size.width / 2;
  if (visible_.size.height >= kWorld) {
    visible_.origin.y = kWorld / 2 - visible_.size.height / 2;
  } else {
    visible_.origin.y = std::clamp(visible_.origin.y, 0.0, kWorld - visible_.size.height);
  }
}

void MapView::visibleChangedByUser() {
  region_ = MapProjection::regionForMapRect(visible_);
  fittedSize_ = bounds().size;
  setNeedsLayout();
  setNeedsDisplay();
}

void MapView::zoomBy(double factor, Point anchor) {
  Size size = bounds().size;
  if (!std::isfinite(factor) || factor <= 0 || !(size.width > 0) || !(size.height > 0)) return;
  double units = unitsPerPoint();
  double fewest = MapProjection::kMinSpan / 360 * kWorld / size.width;
  double next = std::clamp(units * factor, fewest, kWorld / size.width);
  MapPoint fixed{visible_.minX() + anchor.x * units, visible_.minY() + anchor.y * units};
  visible_.size = {size.width * next, size.height * next};
  visible_.origin = {fixed.x - anchor.x * next, fixed.y - anchor.y * next};
  keepVisibleInWorld();
  visibleChangedByUser();
}

void MapView::addAnnotation(const std::shared_ptr<MapAnnotation>& annotation) {
  if (!annotation || views_.count(annotation.get()) != 0) return;
  annotations_.push_back(annotation);
  auto view = makeViewFor(annotation);
  views_[annotation.get()] = view;
  addSubview(view);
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
  if (selected_ == annotation) deselectAnnotation(annotation, false);
  annotations_.erase(found);
  auto view = views_.find(annotation.get());
  if (view == views_.end()) return;
  std::shared_ptr<MapAnnotationView> removed = view->second;
  views_.erase(view);
  removed->removeFromSuperview();
  removed->prepareForReuse();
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
  if (annotation != nullptr && annotation == userLocation_.get()) return userLocationView_;
  auto found = views_.find(annotation);
  return found == views_.end() ? nullptr : found->second;
}

std::shared_ptr<MapAnnotationView> MapView::dequeueReusableAnnotationViewWithIdentifier(
    const std::string& identifier) {
  auto queue = reusable_.find(identifier);
  if (queue == reusable_.end() || queue->second.empty()) return nullptr;
  std::shared_ptr<MapAnnotationView> view = queue->second.back();
  queue->second.pop_back();
  return view;
}

std::shared_ptr<MapAnnotationView> MapView::makeViewFor(
    const std::shared_ptr<MapAnnotation>& annotation) {
  std::shared_ptr<MapAnnotationView> view;
  if (auto delegate = delegate_.lock()) view = delegate->viewForAnnotation(*this, annotation);
  if (!view) {
    if (annotation == userLocation_) {
      view = std::make_shared<MapUserLocationView>(annotation);
    } else {
      view = std::make_shared<MapAnnotationView>(annotation, "");
      view->setImage(Image::named("map_pin"));
      view->setCenterOffset({0, -view->bounds().height() / 2});
    }
  }
  if (view->annotation() != annotation) view->setAnnotation(annotation);
  return view;
}

void MapView::selectAnnotation(const std::shared_ptr<MapAnnotation>& annotation, bool animated) {
  (void)animated;
  auto view = viewForAnnotation(annotation.get());
  if (!view || annotation == userLocation_) return;
  if (selected_ && selected_ != annotation) deselectAnnotation(selected_, false);
  selected_ = annotation;
  view->setSelected(true);
  bringSubviewToFront(view.get());
  std::string title = annotation->title();
  std::string subtitle = annotation->subtitle();
  if (!view->canShowCallout() || (title.empty() && subtitle.empty())) return;
  if (!callout_) callout_ = std::make_shared<MapCalloutView>();
  callout_->setTexts(title, subtitle);
  addSubview(callout_);
  placeCallout();
  setNeedsLayout();
}

void MapView::deselectAnnotation(const std::shared_ptr<MapAnnotation>& annotation, bool animated) {
  (void)animated;
  if (!annotation || annotation != selected_) return;
  if (auto view = viewForAnnotation(annotation.get())) view->setSelected(false);
  selected_ = nullptr;
  if (callout_) callout_->removeFromSuperview();
}

std::shared_ptr<MapCalloutView> MapView::calloutView() const {
  return callout_ && callout_->superview().get() == this ? callout_ : nullptr;
}

void MapView::setShowsUserLocation(bool shows) {
  showsUserLocation_ = shows;
  userLocation_->setLocation(shows ? UserLocationSetting::fromEnvironment() : std::nullopt);
  updateUserLocationView();
}

void MapView::updateUserLocationView() {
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
  coordinate.longitude = MapProjection::wrappedLongitude(coordinate.longitude);
  return coordinate;
}

void MapView::setBaseLayer(std::shared_ptr<MapBaseLayer> layer) {
  baseLayer_ = std::move(layer);
  if (cache_) cairo_surface_destroy(cache_);
  cache_ = nullptr;
  setNeedsDisplay();
}

void MapView::layoutSubviews() {
  if (!(fittedSize_ == bounds().size)) fitVisibleToRegion();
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
  placeCallout();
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
  if (room >= 0) x = std::clamp(x, kCalloutMargin, kCalloutMargin + room);
  // The arrow points at the pin even when that pushes the bubble past the edge.
  const double inset = MapCalloutView::kArrowInset;
  if (width > 2 * inset) x = std::clamp(x, tip.x - (width - inset), tip.x - inset);
  callout->setFrame(Rect(x, tip.y - height, width, height));
  callout->setArrowX(tip.x - x);
}

void MapView::drawRect(cairo_t* cr, const Rect& rect) {
  (void)rect;
  Size size = bounds().size;
  if (!(size.width > 0) || !(size.height > 0)) return;
  if (!baseLayer_) baseLayer_ = MapBaseLayer::shared();
  double scale = window() != nullptr ? window()->scale() : 2;
  if (!(scale > 0)) scale = 1;
  if (!cache_ || !(cacheRect_ == visible_) || !(cacheSize_ == size) || cacheScale_ != scale) {
    if (cache_) cairo_surface_destroy(cache_);
    int width = static_cast<int>(std::ceil(size.width * scale));
    int height = static_cast<int>(std::ceil(size.height * scale));
    cache_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* offscreen = cairo_create(cache_);
    cairo_scale(offscreen, scale, scale);
    baseLayer_->draw(offscreen, visible_, size);
    MapScaleBar::draw(offscreen, visible_, size);
    cairo_destroy(offscreen);
    cacheRect_ = visible_;
    cacheSize_ = size;
    cacheScale_ = scale;
  }
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, size.width, size.height);
  cairo_clip(cr);
  cairo_scale(cr, 1 / scale, 1 / scale);
  cairo_set_source_surface(cr, cache_, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

bool MapView::handleScrollWheel(Point location, double dx, double dy) {
  (void)dx;
  if (dy == 0 || !std::isfinite(dy)) return false;
  zoomBy(std::pow(kWheelZoomPerStep, dy / 40), location);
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
    Point start = convertPointFromWindow(touch->startWindowLocation());
    if (std::hypot(now.x - start.x, now.y - start.y) <= kDragSlop) return;
    dragging_ = true;
  }
  Point before = touch->previousLocationInView(this);
  double units = unitsPerPoint();
  visible_.origin.x -= (now.x - before.x) * units;
  visible_.origin.y -= (now.y - before.y) * units;
  keepVisibleInWorld();
  visibleChangedByUser();
}

void MapView::touchesEnded(const TouchSet& touches, const Event* event) {
  (void)event;
  bool wasDrag = dragging_;
  dragging_ = false;
  if (wasDrag || touches.empty()) return;
  selectTappedView(touches.front()->view());
}

void MapView::touchesCancelled(const TouchSet& touches, const Event* event) {
  (void)touches, (void)event;
  dragging_ = false;
}

void MapView::selectTappedView(const std::shared_ptr<View>& hit) {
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
