#pragma once

#include <map>
#include <string>
#include <unordered_map>

#include <pango/pangocairo.h>

#include "ui/TextMeasurer.h"

namespace ui {

// Measures and draws text with Pango through fontconfig, the application's measurer. Metrics
// are taken with hinting of metrics off, so sizes do not change with the drawing scale.
// Main loop only.
class PangoTextMeasurer : public TextMeasurer {
 public:
  PangoTextMeasurer();
  ~PangoTextMeasurer() override;
  PangoTextMeasurer(const PangoTextMeasurer&) = delete;
  PangoTextMeasurer& operator=(const PangoTextMeasurer&) = delete;

  double widthOfText(std::string_view text, const Font& font) override;
  double lineHeight(const Font& font) override;
  void drawLine(cairo_t* cr, std::string_view text, const Font& font, Point origin) override;

 private:
  PangoFontDescription* descriptionFor(const Font& font);

  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
  cairo_font_options_t* options_ = nullptr;
  std::map<std::string, PangoFontDescription*> descriptions_;
  std::map<std::string, double> lineHeights_;
  std::unordered_map<std::string, double> widths_;
};

}  // namespace ui
