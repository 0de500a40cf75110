/*
 * Owns a cairo surface and a context scaled to points, and turns the drawing into an Image by
 * copying or by handing over the surface. After the handover both pointers are null, so later
 * requests for an image return nullptr.
 */
#include "ui/ImageContext.h"

#include <algorithm>
#include <cmath>

namespace ui {

ImageContext::ImageContext(Size size, bool opaque, double scale)
    : size_(size), scale_(scale > 0 ? scale : 1) {
  // Rounding up keeps partial pixels, and an empty size still gets a 1 by 1 bitmap.
  int w = std::clamp(static_cast<int>(std::ceil(size.width * scale_)), 1, Image::kMaxSide);
  int h = std::clamp(static_cast<int>(std::ceil(size.height * scale_)), 1, Image::kMaxSide);
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cr_ = cairo_create(surface_);
  if (opaque) {
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
  }
  cairo_scale(cr_, scale_, scale_);
  cairo_set_source_rgb(cr_, 0, 0, 0);
}

ImageContext::~ImageContext() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

std::shared_ptr<Image> ImageContext::takeImage() {
  if (!surface_) return nullptr;
  // The context goes first, so nothing can draw into the surface once an immutable image shares
  // it.
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_flush(surface_);
  auto image = std::make_shared<Image>(surface_, scale_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  return image;
}

std::shared_ptr<Image> ImageContext::image() const {
  if (!surface_) return nullptr;
  cairo_surface_flush(surface_);
  int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(copy);
  cairo_set_source_surface(cr, surface_, 0, 0);
  // Replaces the pixels, alpha included, instead of blending them. The fresh context also leaves
  // the caller's clip and transform out of the copy.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  auto image = std::make_shared<Image>(copy, scale_);
  cairo_surface_destroy(copy);
  return image;
}

}  // namespace ui
