/*
 * Works out and draws a map's scale bar. draw() turns the visible rect and view size into metres
 * per point, lets roundLength() pick the length and its label, then sizes the plate to the wider
 * of the two and paints with cairo. A zero from metresPerPoint() comes out of roundLength() as an
 * empty Length, at which draw() stops before painting.
 */
#include "ui/MapScaleBar.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "ui/Font.h"
#include "ui/MapProjection.h"
#include "ui/TextMeasurer.h"

namespace ui {

namespace {

// The Earth's circumference at the equator, in metres.
constexpr double kEquator = 40075016.686;
constexpr double kMargin = 8;
constexpr double kPadding = 5;
constexpr double kFontSize = 10;

void roundedRectangle(cairo_t* cr, const Rect& rect, double radius) {
  const double pi = std::numbers::pi;
  // A new sub-path keeps cairo from joining an earlier current point to the first arc; the
  // straight sides are the lines cairo adds from one arc's end to the next one's start.
  cairo_new_sub_path(cr);
  cairo_arc(cr, rect.x() + rect.width() - radius, rect.y() + radius, radius, -pi / 2, 0);
  cairo_arc(cr, rect.x() + rect.width() - radius, rect.y() + rect.height() - radius, radius, 0,
            pi / 2);
  cairo_arc(cr, rect.x() + radius, rect.y() + rect.height() - radius, radius, pi / 2, pi);
  cairo_arc(cr, rect.x() + radius, rect.y() + radius, radius, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

}  // namespace

MapScaleBar::Length MapScaleBar::roundLength(double metresPerPoint, double maxPoints) {
  if (!std::isfinite(metresPerPoint) || metresPerPoint <= 0 || !(maxPoints > 0)) return {};
  const double longest = metresPerPoint * maxPoints;
  // At 10 metres per point and 80 points, longest is 800 and power 100; 5 * 100 fits, so the bar
  // stands for 500 m and is 50 points long. metres starts at power in case rounding leaves even
  // factor 1 just above longest.
  double power = std::pow(10.0, std::floor(std::log10(longest)));
  double metres = power;
  for (double factor : {5.0, 2.0, 1.0}) {
    if (factor * power <= longest) {
      metres = factor * power;
      break;
    }
  }
  Length length;
  length.metres = metres;
  length.points = metres / metresPerPoint;
  char text[32];
  if (metres >= 1000) {
    std::snprintf(text, sizeof(text), "%.0f km", metres / 1000);
  } else if (metres >= 1) {
    std::snprintf(text, sizeof(text), "%.0f m", metres);
  } else {
    std::snprintf(text, sizeof(text), "%.0f cm", metres * 100);
  }
  length.text = text;
  return length;
}

double MapScaleBar::metresPerPoint(const MapRect& visible, Size size) {
  if (visible.isEmpty() || !(size.width > 0)) return 0;
  double latitude = MapProjection::coordinateForMapPoint({visible.midX(), visible.midY()}).latitude;
  // Mercator stretches lengths by 1 / cos(latitude), so a map unit covers half as many metres at
  // latitude 60 as at the equator.
  double metresPerUnit =
      kEquator * std::cos(latitude * std::numbers::pi / 180) / MapProjection::kWorldSize;
  return metresPerUnit * visible.size.width / size.width;
}

void MapScaleBar::draw(cairo_t* cr, const MapRect& visible, Size size) {
  if (visible.isEmpty()) return;
  if (visible.size.width / MapProjection::kWorldSize * 360 > kMaxLongitudeSpan) return;
  Length length = roundLength(metresPerPoint(visible, size));
  if (length.metres <= 0) return;
  auto measurer = TextMeasurer::current();
  if (!measurer) return;
  Font font = Font::boldSystemFont(kFontSize);
  double textHeight = measurer->lineHeight(font);
  double textWidth = measurer->widthOfText(length.text, font);
  double width = std::max(length.points, textWidth) + 2 * kPadding;
  double height = textHeight + 2 * kPadding + 3;
  Rect plate(kMargin, size.height - kMargin - height, width, height);
  // A view too small for the whole plate gets no scale, rather than a clipped one.
  if (plate.y() < 0 || plate.x() + width > size.width) return;

  cairo_save(cr);
  roundedRectangle(cr, plate, 4);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.78);
  cairo_fill(cr);
  const double left = plate.x() + kPadding;
  const double base = plate.y() + plate.height() - kPadding;
  cairo_set_source_rgb(cr, 0.27, 0.3, 0.33);
  measurer->drawLine(cr, length.text, font, {left, plate.y() + kPadding - 1});
  // The bar: a line with a tick at each end, the ends exactly length.points apart.
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  cairo_move_to(cr, left, base - 4);
  cairo_line_to(cr, left, base);
  cairo_line_to(cr, left + length.points, base);
  cairo_line_to(cr, left + length.points, base - 4);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace ui
