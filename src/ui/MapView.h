#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

#include "ui/MapAnnotation.h"
#include "ui/MapAnnotationView.h"
#include "ui/MapTypes.h"
#include "ui/MapViewDelegate.h"
#include "ui/ScrollWheelHandler.h"
#include "ui/UserLocation.h"
#include "ui/View.h"

namespace ui {

class MapBaseLayer;
class MapCalloutView;

// A map of our own: the world on the Mercator plane (MapBaseLayer) with a scale hint
// (MapScaleBar), annotations marked by annotation views, a callout over the selected one, and
// optionally the user's place from ZUB_LOCATION. The region asked for is shown whole, widened to
// the view's shape. Dragging pans, the mouse wheel zooms about the pointer, a tap on an annotation
// selects it and a tap elsewhere deselects. The drawn world is kept for as long as the visible part
// and the size stay the same. The delegate is a weak reference. Main loop only.
//
//   auto map = std::make_shared<MapView>(Rect(0, 0, 320, 460));
//   map->setDelegate(controller);
//   map->addAnnotation(pin);
//   map->setRegion({{52.52, 13.40}, {0.1, 0.1}});
class MapView : public View, public ScrollWheelHandler {
 public:
  // How much one wheel step of 40 points zooms (in or out).
  static constexpr double kWheelZoomPerStep = 1.41421356237309505;

  explicit MapView(const Rect& frame = Rect());
  ~MapView() override;

  std::shared_ptr<MapViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<MapViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // The region last asked for (validated), or the one shown after the user panned or zoomed.
  const CoordinateRegion& region() const { return region_; }
  // Shows `region` (see MapProjection::validatedRegion). An invalid region (a NaN, a centre
  // outside the globe, an infinite span) is refused: false, and nothing changes.
  bool setRegion(const CoordinateRegion& region);
  // The part of the plane drawn, fitted to the view's shape.
  const MapRect& visibleMapRect() const { return visible_; }
  // Map units per point.
  double unitsPerPoint() const;

  // Annotations, in the order they were added.
  const std::vector<std::shared_ptr<MapAnnotation>>& annotations() const { return annotations_; }
  void addAnnotation(const std::shared_ptr<MapAnnotation>& annotation);
  void addAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& annotations);
  // Removes `annotation` (nothing when it is not on the map); its view goes to the reuse queue.
  void removeAnnotation(const std::shared_ptr<MapAnnotation>& annotation);
  void removeAnnotations(const std::vector<std::shared_ptr<MapAnnotation>>& annotations);
  // The view showing `annotation`, or nullptr.
  std::shared_ptr<MapAnnotationView> viewForAnnotation(const MapAnnotation* annotation) const;
  // A view of a removed annotation made with `identifier`, ready for another annotation; nullptr
  // when there is none.
  std::shared_ptr<MapAnnotationView> dequeueReusableAnnotationViewWithIdentifier(
      const std::string& identifier);

  // Selection: one annotation at a time; its callout shows when its view allows one and it has
  // a title or subtitle.
  std::shared_ptr<MapAnnotation> selectedAnnotation() const { return selected_; }
  void selectAnnotation(const std::shared_ptr<MapAnnotation>& annotation, bool animated);
  void deselectAnnotation(const std::shared_ptr<MapAnnotation>& annotation, bool animated);
  // The callout shown now, or nullptr.
  std::shared_ptr<MapCalloutView> calloutView() const;

  // The user's place: while shown, read from ZUB_LOCATION (UserLocationSetting), marked by the
  // delegate's view for userLocation() or the standard blue dot. userLocation()'s location is
  // nothing while not shown or unknown.
  bool showsUserLocation() const { return showsUserLocation_; }
  void setShowsUserLocation(bool shows);
  const std::shared_ptr<UserLocation>& userLocation() const { return userLocation_; }

  // Points of this view and places of the globe.
  Point convertCoordinateToPoint(Coordinate coordinate) const;
  Coordinate convertPointToCoordinate(Point point) const;

  // Zooms so that `factor` times as much of the map shows (below 1 zooms in), keeping the place
  // under `anchor` (in this view's points) where it is.
  void zoomBy(double factor, Point anchor);

  // The world drawn underneath (MapBaseLayer::shared() by default).
  void setBaseLayer(std::shared_ptr<MapBaseLayer> layer);

  void layoutSubviews() override;
  void drawRect(cairo_t* cr, const Rect& rect) override;
  bool handleScrollWheel(Point location, double dx, double dy) override;
  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;

 private:
  // Fits visible_ to region_ and the view's size.
  void fitVisibleToRegion();
  // Moves visible_ back into the world: x wrapped, y inside (or centred when taller).
  void keepVisibleInWorld();
  void visibleChangedByUser();
  std::shared_ptr<MapAnnotationView> makeViewFor(const std::shared_ptr<MapAnnotation>& annotation);
  void updateUserLocationView();
  void placeCallout();
  void selectTappedView(const std::shared_ptr<View>& hit);

  std::weak_ptr<MapViewDelegate> delegate_;
  CoordinateRegion region_{{0, 0}, {180, 360}};
  MapRect visible_;
  Size fittedSize_;
  std::vector<std::shared_ptr<MapAnnotation>> annotations_;
  std::map<const MapAnnotation*, std::shared_ptr<MapAnnotationView>> views_;
  std::map<std::string, std::vector<std::shared_ptr<MapAnnotationView>>> reusable_;
  std::shared_ptr<MapAnnotation> selected_;
  std::shared_ptr<MapCalloutView> callout_;
  bool showsUserLocation_ = false;
  std::shared_ptr<UserLocation> userLocation_ = std::make_shared<UserLocation>();
  std::shared_ptr<MapAnnotationView> userLocationView_;
  std::shared_ptr<MapBaseLayer> baseLayer_;
  // The drawn world and what it was drawn for.
  cairo_surface_t* cache_ = nullptr;
  MapRect cacheRect_;
  Size cacheSize_;
  double cacheScale_ = 0;
  // A touch that moved far enough to pan instead of tapping.
  bool dragging_ = false;
};

}  // namespace ui
