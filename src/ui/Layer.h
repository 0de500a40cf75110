#pragma once

#include <memory>

#include <cairo.h>

#include "ui/Geometry.h"

namespace ui {

// A drawn rectangle that is not a view: it takes no touches and has no subviews. Used as a view's
// mask (View::setMaskLayer). Its frame comes from its bounds' size, its anchor point (in unit
// coordinates of the bounds, (0.5, 0.5) by default) and its position in the coordinates of what
// it lies in. Changes take effect at once: layers never animate implicitly, so no transaction is
// needed to move one without delay. Main loop only.
class Layer {
 public:
  Layer() = default;
  virtual ~Layer() = default;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  const Rect& bounds() const { return bounds_; }
  void setBounds(const Rect& bounds) { bounds_ = bounds; }
  Point anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(Point anchor) { anchorPoint_ = anchor; }
  Point position() const { return position_; }
  void setPosition(Point position) { position_ = position; }
  // The bounds placed by the anchor point at the position.
  Rect frame() const;
  void setFrame(const Rect& frame);

  // Draws the layer's content in its bounds' coordinates (the default draws nothing).
  virtual void drawInContext(cairo_t* cr) const { (void)cr; }
  // Draws the layer at its frame, with `cr` in the coordinates of what it lies in.
  void render(cairo_t* cr) const;

 private:
  Rect bounds_;
  Point anchorPoint_{0.5, 0.5};
  Point position_;
};

}  // namespace ui
