#pragma once

#include <cairo.h>

#include <string>

namespace testsupport {

// The bytes of `surface` encoded as a PNG.
inline std::string pngBytes(cairo_surface_t* s) {
  std::string out;
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  return out;
}

// The bytes of a PNG of w x h pixels filled with one colour (components 0...1).
inline std::string solidPng(int w, int h, double r, double g, double b) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string out = pngBytes(s);
  cairo_surface_destroy(s);
  return out;
}

}  // namespace testsupport
