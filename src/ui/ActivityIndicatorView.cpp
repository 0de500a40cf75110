/*
 * Draws a wheel of twelve spokes whose brightness trails off behind a leading spoke. The start,
 * stop and hide setters only change flags and ask for a redraw; the motion comes from drawRect,
 * which works out the leading spoke from the clock, so no frame counter is kept.
 */
#include "ui/ActivityIndicatorView.h"

#include <cmath>

#include "platform/Clock.h"

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(style == ActivityIndicatorStyle::WhiteLarge ? Rect(0, 0, 37, 37) : Rect(0, 0, 20, 20)),
      style_(style),
      color_(style == ActivityIndicatorStyle::Gray ? Color::gray() : Color::white()) {
  setUserInteractionEnabled(false);
  setOpaque(false);
  setHidden(true);
}

void ActivityIndicatorView::setColor(const Color& color) {
  color_ = color;
  invalidate();
}

void ActivityIndicatorView::setHidesWhenStopped(bool value) {
  hidesWhenStopped_ = value;
  // Applies at once: turning the option off also shows a wheel that is already stopped.
  setHidden(value && !animating_);
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
  invalidate();
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
  invalidate();
}

void ActivityIndicatorView::drawRect(cairo_t* cr, const Rect& rect) {
  (void)rect;
  const Rect& b = bounds();
  double radius = std::min(b.width(), b.height()) / 2;
  // The fraction of the current second picks the spoke: at 7.30 s, 0.30 * 12 = 3.6 gives spoke 3.
  // A stopped wheel stays at spoke 0.
  int lead = animating_ ? static_cast<int>(std::fmod(platform::nowSeconds(), 1.0) * 12) : 0;
  cairo_save(cr);
  cairo_set_line_width(cr, radius * 0.22);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < 12; ++i) {
    double angle = i * M_PI / 6 - M_PI / 2;
    // Steps behind the leading spoke; the + 12 keeps the remainder from going negative. With lead
    // 3, spoke 3 has age 0 and full alpha, spoke 4 has age 11 and 1 - 11/14, about 0.21 of it.
    int age = (lead - i + 12) % 12;
    color_.withAlpha(color_.alpha() * (1.0 - age / 14.0)).setSource(cr);
    cairo_move_to(cr, b.midX() + std::cos(angle) * radius * 0.45,
                  b.midY() + std::sin(angle) * radius * 0.45);
    cairo_line_to(cr, b.midX() + std::cos(angle) * radius * 0.88,
                  b.midY() + std::sin(angle) * radius * 0.88);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace ui
