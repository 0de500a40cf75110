#include "TilePainter.h"

#include <cairo.h>

#include <cstring>

#include <mutex>

#include "StandinStreets.h"
#include "ui/Geometry.h"
#include "ui/MapBaseLayer.h"
#include "ui/MapTileGrid.h"

namespace standin {
namespace {

std::string pngOf(cairo_surface_t* surface) {
  std::string out;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  return out;
}

// `text` centred on the tile at baseline `y`, in `alpha` of a dark grey on a pale halo that keeps
// it legible over streets.
void centredText(cairo_t* cr, const std::string& text, double size, double y, double alpha) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  cairo_move_to(cr, (TilePainter::kTilePixels - extents.width) / 2 - extents.x_bearing, y);
  cairo_text_path(cr, text.c_str());
  cairo_set_source_rgba(cr, 1, 1, 1, alpha * 0.8);
  cairo_set_line_width(cr, 3);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke_preserve(cr);
  cairo_set_source_rgba(cr, 0.3, 0.35, 0.4, alpha);
  cairo_fill(cr);
}

// Whether the middle of the drawn tile is land (not the sea's blue).
bool middleIsLand(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  uint32_t pixel = 0;
  std::memcpy(&pixel,
              data + (TilePainter::kTilePixels / 2) * stride + (TilePainter::kTilePixels / 2) * 4,
              sizeof pixel);
  const int red = (pixel >> 16) & 0xff, blue = pixel & 0xff;
  return blue <= red + 20;
}

}  // namespace

uint32_t TilePainter::testColour(const ui::MapTileKey& key) {
  return 0xff000000u | ((static_cast<uint32_t>(key.z) * 8 & 0xffu) << 16) |
         ((static_cast<uint32_t>(key.x) & 0xffu) << 8) | (static_cast<uint32_t>(key.y) & 0xffu);
}

std::string TilePainter::testTile(const ui::MapTileKey& key) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kTilePixels, kTilePixels);
  cairo_t* cr = cairo_create(surface);
  const uint32_t colour = testColour(key);
  cairo_set_source_rgb(cr, ((colour >> 16) & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0,
                       (colour & 0xff) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string png = pngOf(surface);
  cairo_surface_destroy(surface);
  return png;
}

std::string TilePainter::standinTile(const ui::MapTileKey& key) {
  // The world picture is drawn by one thread at a time (cairo surfaces are not shared across
  // threads at once).
  static std::mutex drawing;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kTilePixels, kTilePixels);
  cairo_t* cr = cairo_create(surface);
  {
    std::lock_guard lock(drawing);
    ui::MapBaseLayer::shared()->draw(cr, ui::MapTileGrid::rectForTile(key.z, key.x, key.y),
                                     ui::Size{kTilePixels, kTilePixels}, false);
  }
  // A town's streets wherever there is land.
  if (middleIsLand(surface)) StandinStreets::draw(cr, key);
  // The tile's edges, so that the grid of tiles shows.
  cairo_set_source_rgba(cr, 0.35, 0.4, 0.45, 0.25);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, 0.5, 0.5, kTilePixels - 1, kTilePixels - 1);
  cairo_stroke(cr);
  centredText(cr, "stand-in map", 15, kTilePixels / 2.0 - 6, 0.55);
  centredText(cr, key.text(), 13, kTilePixels / 2.0 + 14, 0.45);
  cairo_destroy(cr);
  std::string png = pngOf(surface);
  cairo_surface_destroy(surface);
  return png;
}

}  // namespace standin
