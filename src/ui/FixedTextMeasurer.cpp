/*
 * Measures and draws text from its character count, weight and point size alone, with the same
 * advance in both, so a drawn line takes exactly its measured width.
 */
#include "ui/FixedTextMeasurer.h"

namespace ui {

double FixedTextMeasurer::widthOfText(std::string_view text, const Font& font) {
  double advance = font.isBold() ? kBoldAdvance : kAdvance;
  return static_cast<double>(utf8Characters(text).size()) * advance * font.pointSize();
}

double FixedTextMeasurer::lineHeight(const Font& font) { return kLineHeight * font.pointSize(); }

void FixedTextMeasurer::drawLine(cairo_t* cr, std::string_view text, const Font& font,
                                 Point origin) {
  double advance = (font.isBold() ? kBoldAdvance : kAdvance) * font.pointSize();
  double x = origin.x;
  for (auto ch : utf8Characters(text)) {
    if (ch != " ") {
      // At 10 points a regular character advances 5: its box starts 0.5 in, is 4 wide and spans 3
      // to 10 below the origin.
      cairo_rectangle(cr, x + advance * 0.1, origin.y + font.pointSize() * 0.3, advance * 0.8,
                      font.pointSize() * 0.7);
    }
    x += advance;
  }
  cairo_fill(cr);
}

}  // namespace ui
