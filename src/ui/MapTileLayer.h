#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <cairo.h>

#include "ui/Geometry.h"
#include "ui/MapTileKey.h"
#include "ui/MapTileLoader.h"
#include "ui/MapTileLoaderObserver.h"
#include "ui/MapTypes.h"

namespace ui {

// The street map of one map view: it asks a MapTileLoader for the tiles the view shows (and one
// ring around them) at the zoom that suits the view's scale and device pixels, and draws them. A
// tile still loading is drawn from its parent (or grandparents) scaled up, or from those of its
// four children that are there; what nothing covers is left to a fallback drawing (the world
// picture). Whole tiles at their own size are drawn on whole device pixels, pixel for pixel.
// Main loop only.
//
//   auto tiles = MapTileLayer::create(loader, [weakView] { redraw(); });
//   tiles->want(visible, size, scale);       // when the view moves
//   tiles->draw(cr, visible, size, scale, [&](cairo_t* cr) { world->draw(cr, visible, size); });
class MapTileLayer : public MapTileLoaderObserver,
                     public std::enable_shared_from_this<MapTileLayer> {
  struct Private {};

 public:
  // How many tiles around those in view are loaded too.
  static constexpr int kRing = 1;
  // How many levels up a loading tile's stand-in is looked for.
  static constexpr int kAncestorLevels = 6;

  // `changed` runs on the main loop when a tile arrived or the loader went offline or online.
  static std::shared_ptr<MapTileLayer> create(std::shared_ptr<MapTileLoader> loader,
                                              std::function<void()> changed);
  MapTileLayer(Private, std::shared_ptr<MapTileLoader> loader, std::function<void()> changed);
  ~MapTileLayer() override;

  const std::shared_ptr<MapTileLoader>& loader() const { return loader_; }

  // The zoom of the tiles drawn for a view showing `visible` in `size` points at `scale`.
  int tileZoom(const MapRect& visible, Size size, double scale) const;
  // Asks for the tiles of a view showing `visible` in `size` points at `scale` (device pixels per
  // point); the tiles asked for before and not now stop loading.
  void want(const MapRect& visible, Size size, double scale);
  // Asks for nothing (the view is not on screen).
  void stop();
  // The tiles asked for last, most wanted first.
  const std::vector<MapTileKey>& wanted() const { return wanted_; }

  // Draws the tiles for `visible` into (0, 0, size) of `cr` (in points, `scale` device pixels
  // each); `fallback` draws, clipped to what no tile covers, whatever shows there instead.
  void draw(cairo_t* cr, const MapRect& visible, Size size, double scale,
            const std::function<void(cairo_t*)>& fallback);
  // Whether every tile in view is there to draw.
  bool isComplete(const MapRect& visible, Size size, double scale) const;

  void mapTileLoaderDidLoadTile(const MapTileKey& key) override;
  void mapTileLoaderDidChangeStatus() override;

 private:
  // Where and how one tile lies on the device: its rect rounded to whole device pixels.
  struct Placed {
    MapTileKey key;
    int64_t column = 0;
    int64_t row = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // device pixels
  };
  std::vector<Placed> placedTiles(const MapRect& visible, Size size, double scale) const;
  // Draws `image` covering the device rect (x, y, w, h) (not rounded), clipped to `clip`.
  static void paint(cairo_t* cr, const Image& image, double x, double y, double w, double h,
                    const Placed& clip);
  // Draws the nearest loaded ancestor of `tile` over it; false when there is none.
  bool paintAncestor(cairo_t* cr, const Placed& tile, const MapRect& visible, double devicePerUnit);
  // Draws those of the four children of `tile` that are loaded, each over its quarter.
  void paintChildren(cairo_t* cr, const Placed& tile);

  std::shared_ptr<MapTileLoader> loader_;
  std::function<void()> changed_;
  uint64_t client_ = 0;
  std::vector<MapTileKey> wanted_;
};

}  // namespace ui
