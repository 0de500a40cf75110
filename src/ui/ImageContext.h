#pragma once

#include <memory>

#include <cairo.h>

#include "ui/Geometry.h"
#include "ui/Image.h"

namespace ui {

// An off-screen bitmap to draw into, in points, at a scale; its picture becomes an Image.
// Main loop only.
//
//   ImageContext context({100, 20}, /*opaque=*/false, 2);
//   cairo_move_to(context.cairo(), 0, 0); ... cairo_clip(context.cairo());
//   picture->drawInRect(context.cairo(), Rect(0, 0, 100, 20));
//   auto image = context.image();
class ImageContext {
 public:
  // An opaque context starts white, a transparent one clear.
  ImageContext(Size size, bool opaque, double scale);
  ~ImageContext();
  ImageContext(const ImageContext&) = delete;
  ImageContext& operator=(const ImageContext&) = delete;

  cairo_t* cairo() const { return cr_; }
  Size size() const { return size_; }
  double scale() const { return scale_; }
  // A snapshot of what was drawn so far.
  std::shared_ptr<Image> image() const;
  // The picture itself, without a copy; the context is finished (cairo() is nullptr after).
  std::shared_ptr<Image> takeImage();

 private:
  Size size_;
  double scale_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

}  // namespace ui
