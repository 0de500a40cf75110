#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <cairo.h>

namespace ui {

// The drawings of one resizable image at a few sizes in device pixels. A nine-slice drawing whose
// caps must shrink to fit scales its slices down, which costs a filtered pass over every pixel;
// kept here, it is made once per size and afterwards only copied pixel for pixel. The most
// recently used kCapacity sizes are kept. Main loop only.
//
//   cairo_surface_t* picture = cache.picture(608, 28, 2, 2, [&](cairo_t* cr) { drawSlices(cr); });
class NineSliceCache {
 public:
  static constexpr size_t kCapacity = 4;

  NineSliceCache() = default;
  ~NineSliceCache();
  NineSliceCache(const NineSliceCache&) = delete;
  NineSliceCache& operator=(const NineSliceCache&) = delete;

  // The drawing of `pixelWidth` x `pixelHeight` device pixels at `scaleX` by `scaleY` pixels per
  // point; `draw` makes it the first time, on a transparent surface scaled to points. The cache
  // owns it; it stays valid until the next call. nullptr for an empty size or a failed surface.
  cairo_surface_t* picture(int pixelWidth, int pixelHeight, double scaleX, double scaleY,
                           const std::function<void(cairo_t*)>& draw);
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    int width;
    int height;
    double scaleX;
    double scaleY;
    cairo_surface_t* surface;
  };
  std::vector<Entry> entries_;  // the most recently used first
};

}  // namespace ui
