#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include <cairo.h>

#include "ui/Geometry.h"
#include "ui/MapTypes.h"

namespace ui {

// The world under a map: a picture of the Earth (an equirectangular image from the Debian
// package xplanet-images) redrawn once on the Mercator plane in the soft colours of a street
// map (pale water, light land, greens where the picture shows vegetation, a pale blue-grey for
// ice, the picture's light and dark kept as faint shading), with a hairline graticule of meridians
// and parallels drawn over it. Without the picture (package missing, file damaged) the world is a
// plain water colour under the graticule. Immutable after loading; main loop only, except the
// shared layer's accessors (any thread).
//
//   auto world = MapBaseLayer::shared();
//   world->draw(cr, visibleMapRect, bounds().size);
class MapBaseLayer {
 public:
  static constexpr const char* kDefaultPath = "/usr/share/xplanet/images/earth.jpg";
  // Side of the projected world picture in pixels.
  static constexpr int kWorldPixels = 2048;

  // The layer made from the picture at `path`; a layer without a picture when it cannot be read.
  static std::shared_ptr<MapBaseLayer> load(const std::filesystem::path& path);
  // The layer from kDefaultPath, loaded on first use (waiting for it).
  static std::shared_ptr<MapBaseLayer> shared();
  // The layer from kDefaultPath when it has been loaded; else nullptr, and it is loaded on a
  // background queue, after which `loaded` runs on the main loop.
  static std::shared_ptr<MapBaseLayer> sharedWhenLoaded(std::function<void()> loaded);

  ~MapBaseLayer();
  MapBaseLayer(const MapBaseLayer&) = delete;
  MapBaseLayer& operator=(const MapBaseLayer&) = delete;

  bool hasPicture() const { return world_ != nullptr; }

  // Draws the part `visible` of the plane so that it fills (0, 0, size) of `cr`, repeating the
  // world east and west, then (unless `graticule` is false) the graticule.
  void draw(cairo_t* cr, const MapRect& visible, Size size, bool graticule = true) const;

  // The spacing of graticule lines in degrees for a view that shows `longitudeSpan` degrees;
  // fainter lines run halfway between.
  static double graticuleStep(double longitudeSpan);
  // The map's colour (0xffRRGGBB) for a pixel of the Earth picture (0x??RRGGBB).
  static uint32_t mapColour(uint32_t photo);

 private:
  explicit MapBaseLayer(cairo_surface_t* world) : world_(world) {}
  void drawGraticule(cairo_t* cr, const MapRect& visible, Size size) const;
  // Adds to the path the lines of the graticule `step` degrees apart, `pixel` points wide.
  static void strokeGraticuleLines(cairo_t* cr, const MapRect& visible, Size size, double step,
                                   double pixel);

  cairo_surface_t* world_ = nullptr;
};

}  // namespace ui
