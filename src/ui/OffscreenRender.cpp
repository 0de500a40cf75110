#include "ui/OffscreenRender.h"

#include <cairo.h>

#include <cmath>

#include "ui/View.h"

namespace ui {

void renderOffscreen(View& view, double scale) {
  const Rect frame = view.frame();
  // Bounded to the view: views skip what lies outside the clip, and an unbounded one has none.
  cairo_rectangle_t extents{0, 0, std::ceil(frame.width() * scale),
                            std::ceil(frame.height() * scale)};
  cairo_surface_t* nowhere = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  cairo_t* cr = cairo_create(nowhere);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -frame.x(), -frame.y());
  view.render(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(nowhere);
}

}  // namespace ui
