/*
 * Converts between a layer's frame and its anchor point, position and size, and draws its content
 * clipped to its bounds.
 */
#include "ui/Layer.h"

namespace ui {

Rect Layer::frame() const {
  return Rect(position_.x - anchorPoint_.x * bounds_.width(),
              position_.y - anchorPoint_.y * bounds_.height(), bounds_.width(), bounds_.height());
}

void Layer::setFrame(const Rect& frame) {
  bounds_.size = frame.size;
  // With the anchor at 0.5, a frame at x 10 and 100 wide gives position x 60.
  position_ = {frame.x() + anchorPoint_.x * frame.width(),
               frame.y() + anchorPoint_.y * frame.height()};
}

void Layer::render(cairo_t* cr) const {
  Rect f = frame();
  cairo_save(cr);
  cairo_translate(cr, f.x() - bounds_.x(), f.y() - bounds_.y());
  cairo_rectangle(cr, bounds_.x(), bounds_.y(), bounds_.width(), bounds_.height());
  cairo_clip(cr);
  drawInContext(cr);
  cairo_restore(cr);
}

}  // namespace ui
