#pragma once

#include "ui/TextMeasurer.h"

namespace ui {

// Metrics that do not depend on installed fonts, for tests: every character is half the point
// size wide (bold ones 0.55), and a line is 1.2 times the point size high, so one 15-point line is
// 18 points high and two are 36. Lines are drawn as one filled box per visible character.
// Main loop only.
class FixedTextMeasurer : public TextMeasurer {
 public:
  static constexpr double kAdvance = 0.5;
  static constexpr double kBoldAdvance = 0.55;
  static constexpr double kLineHeight = 1.2;

  double widthOfText(std::string_view text, const Font& font) override;
  double lineHeight(const Font& font) override;
  void drawLine(cairo_t* cr, std::string_view text, const Font& font, Point origin) override;
};

}  // namespace ui
