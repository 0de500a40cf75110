#pragma once

#include <list>
#include <map>
#include <string>
#include <unordered_map>

#include <pango/pangocairo.h>

#include "ui/TextMeasurer.h"

namespace ui {

// Measures and draws text with Pango through fontconfig, the application's measurer. Metrics
// are taken with hinting of metrics off, so sizes do not change with the drawing scale. Lines
// drawn are kept shaped (the most recently drawn ones, for a context of one scale), since a
// screen draws the same lines frame after frame, and widths measured are kept too; both within
// a budget of text bytes, so that a text edited a character at a time (each edit a new line and
// new widths) costs no more memory than the budget, however long the editing. Main loop only.
class PangoTextMeasurer : public TextMeasurer {
 public:
  // What is kept at most: lines drawn, their text bytes, the text bytes of one such line (a
  // longer one is shaped each time it is drawn), and the text bytes of the widths kept.
  static constexpr size_t kDrawnLineLimit = 2048;
  static constexpr size_t kDrawnBytesLimit = size_t{256} << 10;
  static constexpr size_t kLongestDrawnLineKept = 1024;
  static constexpr size_t kWidthBytesLimit = size_t{1} << 20;

  PangoTextMeasurer();
  ~PangoTextMeasurer() override;
  PangoTextMeasurer(const PangoTextMeasurer&) = delete;
  PangoTextMeasurer& operator=(const PangoTextMeasurer&) = delete;

  double widthOfText(std::string_view text, const Font& font) override;
  double lineHeight(const Font& font) override;
  void drawLine(cairo_t* cr, std::string_view text, const Font& font, Point origin) override;

  // The text bytes the kept lines and widths hold now.
  size_t keptDrawnLineBytes() const { return drawnBytes_; }
  size_t keptWidthBytes() const { return widthBytes_; }

 private:
  PangoFontDescription* descriptionFor(const Font& font);
  // The shaped line of `key` (text and font), made and kept when it is not yet; a line longer
  // than kLongestDrawnLineKept is made for this drawing only. The caller owns a reference.
  PangoLayout* drawnLine(const std::string& key, std::string_view text, const Font& font);

  PangoContext* context_ = nullptr;
  // Follows the cairo context drawn into (its scale and font options).
  PangoContext* drawContext_ = nullptr;
  struct DrawnLine {
    std::string key;
    PangoLayout* layout = nullptr;
  };
  std::list<DrawnLine> drawnLines_;  // most recently drawn first
  std::unordered_map<std::string, std::list<DrawnLine>::iterator> drawnIndex_;
  PangoLayout* layout_ = nullptr;
  cairo_font_options_t* options_ = nullptr;
  std::map<std::string, PangoFontDescription*> descriptions_;
  std::map<std::string, double> lineHeights_;
  std::unordered_map<std::string, double> widths_;
  size_t drawnBytes_ = 0;
  size_t widthBytes_ = 0;
};

}  // namespace ui
