/*
 * Builds colours and pattern fills and hands them to cairo, a pattern taking precedence over the
 * plain components whenever its image has a surface.
 */
#include "ui/Color.h"

#include "ui/Image.h"

namespace ui {

Color Color::patternImage(std::shared_ptr<Image> image) {
  Color c = rgba(1, 1, 1, 1);
  c.pattern_ = std::move(image);
  return c;
}

Color Color::withAlpha(double alpha) const {
  Color c = *this;
  c.rgba_.alpha = alpha;
  return c;
}

void Color::setSource(cairo_t* cr) const {
  if (pattern_ && pattern_->surface() != nullptr) {
    cairo_pattern_t* p = cairo_pattern_create_for_surface(pattern_->surface());
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_matrix_t m;
    // The matrix maps drawing units to image pixels, so a larger scale draws the image smaller: at
    // scale 2, a 100-pixel tile covers 50 points.
    cairo_matrix_init_scale(&m, pattern_->scale(), pattern_->scale());
    cairo_pattern_set_matrix(p, &m);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    return;
  }
  cairo_set_source_rgba(cr, rgba_.red, rgba_.green, rgba_.blue, rgba_.alpha);
}

}  // namespace ui
