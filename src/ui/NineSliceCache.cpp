/*
 * Keeps finished drawings in order of last use, so a repeated request returns a stored surface
 * without calling draw, and a new size pushes out the one unused for longest.
 */
#include "ui/NineSliceCache.h"

#include <algorithm>

namespace ui {

NineSliceCache::~NineSliceCache() {
  for (const Entry& entry : entries_) cairo_surface_destroy(entry.surface);
}

cairo_surface_t* NineSliceCache::picture(int pixelWidth, int pixelHeight, double scaleX,
                                         double scaleY, const std::function<void(cairo_t*)>& draw) {
  if (pixelWidth <= 0 || pixelHeight <= 0) return nullptr;
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return entry.width == pixelWidth && entry.height == pixelHeight && entry.scaleX == scaleX &&
           entry.scaleY == scaleY;
  });
  if (found != entries_.end()) {
    // Moves the hit to the front and keeps the others in order: A, B, C, D with a hit on C becomes
    // C, A, B, D.
    std::rotate(entries_.begin(), found, found + 1);
    return entries_.front().surface;
  }
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_t* cr = cairo_create(surface);
  // Lets draw work in points: 608 x 28 pixels at scale 2 is 304 x 14 points.
  cairo_scale(cr, scaleX, scaleY);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (entries_.size() == kCapacity) {
    cairo_surface_destroy(entries_.back().surface);
    entries_.pop_back();
  }
  entries_.insert(entries_.begin(), Entry{pixelWidth, pixelHeight, scaleX, scaleY, surface});
  return surface;
}

}  // namespace ui
