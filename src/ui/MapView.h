#pragma once

#include <functional>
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

class Button;
class Label;
class MapBaseLayer;
class MapCalloutView;
class MapTileLayer;
class MapTileLoader;

// A map of our own: the world on the Mercator plane (MapBaseLayer), with a street map of tiles
// over it when given a tile loader (MapTileLayer), a scale hint (MapScaleBar), annotations marked
// by annotation views, a callout over the selected one, and optionally the user's place. The map
// is shown at whole zoom levels of the tile pyramid, so that tiles show pixel for pixel: the
// region asked for is shown whole, at the most detailed level where it fits in the view's shape;
// the least detailed view fills the view with the world top to bottom. Dragging pans, each wheel
// step zooms one level about the pointer, a tap on an annotation selects it and a tap elsewhere
// deselects. While on screen the map asks its loader for the tiles it shows; the street map's
// credit line shows in the lower right corner and opens its page when tapped, and while tiles are
// missing because the loader is offline, a line at the top says so. The drawn map is kept for as
// long as the visible part, the size and the tiles stay the same. The delegate is a weak
// reference. Main loop only.
//
//   auto map = std::make_shared<MapView>(Rect(0, 0, 320, 460));
//   map->setDelegate(controller);
//   map->setTileLoader(tiles);
//   map->addAnnotation(pin);
//   map->setRegion({{52.52, 13.40}, {0.1, 0.1}});
class MapView : public View, public ScrollWheelHandler {
 public:
  // How much one wheel step of kWheelStep points zooms (in or out): one level.
  static constexpr double kWheelZoomPerStep = 2;
  static constexpr double kWheelStep = 40;
  // The line shown while the street map is offline, unless set otherwise.
  static constexpr const char* kDefaultOfflineText = "Street map offline";
  // Where the user's place comes from while the map shows it.
  using LocationProvider = std::function<std::optional<Coordinate>()>;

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

  // The user's place: while shown, read from the location provider (each time the map lays out),
  // marked by the delegate's view for userLocation() or the standard blue dot. userLocation()'s
  // location is nothing while not shown or unknown.
  bool showsUserLocation() const { return showsUserLocation_; }
  void setShowsUserLocation(bool shows);
  const std::shared_ptr<UserLocation>& userLocation() const { return userLocation_; }
  // The provider of the user's place; by default (and for an empty one) ZUB_LOCATION
  // (UserLocationSetting).
  void setUserLocationProvider(LocationProvider provider);

  // Points of this view and places of the globe.
  Point convertCoordinateToPoint(Coordinate coordinate) const;
  Coordinate convertPointToCoordinate(Point point) const;

  // Zooms to the level nearest to showing `factor` times as much of the map (below 1 zooms in),
  // keeping the place under `anchor` (in this view's points) where it is.
  void zoomBy(double factor, Point anchor);

  // The world drawn underneath, and wherever no tile is there to draw (by default the shared
  // world picture, loaded in the background the first time a map needs it; the sea until then).
  void setBaseLayer(std::shared_ptr<MapBaseLayer> layer);
  // The street map's tiles (a loader is shared by many maps); nullptr (the default) shows the
  // world picture only.
  void setTileLoader(std::shared_ptr<MapTileLoader> loader);
  const std::shared_ptr<MapTileLayer>& tileLayer() const { return tileLayer_; }
  // The credit line of the street map (nullptr without tiles), and the line saying that it is
  // offline (hidden unless tiles in view are missing while the loader is offline).
  const std::shared_ptr<Button>& attributionButton() const { return attributionButton_; }
  const std::shared_ptr<Label>& offlineLabel() const { return offlineLabel_; }
  void setOfflineText(const std::string& text);
  // Asks for the tiles now shown, at once (the map also does so on its own after every change,
  // on a later turn of the main loop).
  void updateTiles();

  void layoutSubviews() override;
  void drawRect(cairo_t* cr, const Rect& rect) override;
  bool handleScrollWheel(Point location, double dx, double dy) override;
  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;
  void didMoveToWindow() override;
  // Tiles in view are still on their way from a loader that is online: what is drawn now shows
  // stand-ins for them.
  bool isLoadingContent() const override;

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
  // The units per point of the level the map shows for a wish of `units`: the most detailed
  // level showing at least that much (`nearest`: the level nearest to it), at most the world
  // filling the view's height.
  double allowedUnitsPerPoint(double units, bool nearest) const;
  double drawingScale() const;
  // Asks for the tiles on a later turn of the main loop (once, however often it is called).
  void scheduleTileUpdate();
  void tilesChanged();
  void worldLoaded();
  void updateOfflineLabel();
  // Places the credit line in the lower right corner and the offline line at the top.
  void placeNotes();
  void openAttribution();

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
  LocationProvider locationProvider_;
  std::shared_ptr<MapBaseLayer> baseLayer_;
  std::shared_ptr<MapTileLayer> tileLayer_;
  std::shared_ptr<Button> attributionButton_;
  std::shared_ptr<Label> offlineLabel_;
  bool tileUpdateScheduled_ = false;
  // Wheel travel not yet turned into whole steps.
  double wheelTravel_ = 0;
  // The drawn world and what it was drawn for.
  cairo_surface_t* cache_ = nullptr;
  MapRect cacheRect_;
  Size cacheSize_;
  double cacheScale_ = 0;
  bool cacheValid_ = false;
  // A touch that moved far enough to pan instead of tapping.
  bool dragging_ = false;
};

}  // namespace ui
