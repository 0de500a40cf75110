/*
 * Paints the layer's bounds with a cairo linear gradient, and sets up such a layer as a fading
 * mask.
 */
#include "ui/GradientLayer.h"

#include <algorithm>

namespace ui {

std::shared_ptr<GradientLayer> GradientLayer::verticalEdgeFade(Size size, double edge) {
  auto fade = std::make_shared<GradientLayer>();
  fade->setColors({Color::white(1, 0), Color::white(1, 1), Color::white(1, 1), Color::white(1, 0)});
  // An edge of 0.01 puts the stops at 0, 0.01, 0.99 and 1: clear, opaque, opaque, clear.
  fade->setLocations({0, edge, 1 - edge, 1});
  fade->setBounds(Rect(Point{}, size));
  fade->setAnchorPoint({0, 0});
  return fade;
}

void GradientLayer::drawInContext(cairo_t* cr) const {
  if (colors_.empty()) return;
  const Rect& b = bounds();
  cairo_pattern_t* pattern =
      cairo_pattern_create_linear(b.x() + start_.x * b.width(), b.y() + start_.y * b.height(),
                                  b.x() + end_.x * b.width(), b.y() + end_.y * b.height());
  size_t n = colors_.size();
  double last = 0;
  for (size_t i = 0; i < n; ++i) {
    // Three colours without locations land at 0, 0.5 and 1; with the single location 0.8 they land
    // at 0.8, 0.8 (raised from 0.5) and 1. A lone colour goes to 0, which avoids dividing by zero.
    double at =
        i < locations_.size() ? locations_[i] : (n == 1 ? 0 : static_cast<double>(i) / (n - 1));
    // Stops must not go backwards.
    at = std::max(last, std::clamp(at, 0.0, 1.0));
    last = at;
    const auto& c = colors_[i].components();
    cairo_pattern_add_color_stop_rgba(pattern, at, c.red, c.green, c.blue, c.alpha);
  }
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_save(cr);
  cairo_set_source(cr, pattern);
  cairo_rectangle(cr, b.x(), b.y(), b.width(), b.height());
  cairo_fill(cr);
  cairo_restore(cr);
  // Drops this method's own reference, which cairo_pattern_create_linear returned.
  cairo_pattern_destroy(pattern);
}

}  // namespace ui
