#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>

#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/TextTypes.h"

namespace ui {

// One laid-out line: its text (as drawn, with any ellipsis) and its width in points.
struct TextLine {
  std::string text;
  double width = 0;
};

// Text broken into lines.
struct TextLayout {
  std::vector<TextLine> lines;
  double lineHeight = 0;
  // Widest line by number of lines times the line height, rounded up to whole points.
  Size size;
  // True when text was dropped or shortened to fit.
  bool truncated = false;
};

// Measures, breaks and draws text. Subclasses give the metrics of one line and draw it; the line
// breaking, truncation and alignment are common, so every measurer lays out text by the same
// rules. The application uses PangoTextMeasurer; tests install FixedTextMeasurer so that sizes
// are exact and do not depend on installed fonts. Main loop only.
//
//   auto size = TextMeasurer::current()->sizeOfText("Hello", Font::systemFont(15), {300, 1e9});
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;

  // Width of `text` on one line.
  virtual double widthOfText(std::string_view text, const Font& font) = 0;
  // Distance from one line's top to the next line's top.
  virtual double lineHeight(const Font& font) = 0;
  // Draws `text` as one line with its top-left corner at `origin`, in the cairo source colour.
  virtual void drawLine(cairo_t* cr, std::string_view text, const Font& font, Point origin) = 0;

  // Breaks `text` into lines no wider than `maxWidth` (<= 0: unlimited) and at most `maxLines`
  // lines (0: unlimited). Newlines always break. With a truncating mode the last line that is
  // kept ends (tail), starts (head) or is cut in the middle with an ellipsis when text remains.
  // Its cost follows the lines kept, not the length of the text: text past them is not broken.
  TextLayout layout(std::string_view text, const Font& font, double maxWidth, LineBreakMode mode,
                    int maxLines = 0);

  // The size of `text` broken to `constraint.width` keeping only the whole lines that fit in
  // `constraint.height` (at least one). An empty text measures 0 x 0.
  Size sizeOfText(std::string_view text, const Font& font, Size constraint,
                  LineBreakMode mode = LineBreakMode::WordWrap);

  // Draws a layout of `text` in `rect`, lines aligned horizontally and starting at the top.
  void drawText(cairo_t* cr, std::string_view text, const Font& font, const Rect& rect,
                TextAlignment alignment, LineBreakMode mode, int maxLines);

  // The measurer in force (a PangoTextMeasurer unless one was installed).
  static std::shared_ptr<TextMeasurer> current();
  // Installs `measurer`; nullptr restores the Pango measurer.
  static void setCurrent(std::shared_ptr<TextMeasurer> measurer);

 private:
  // Measuring a text far longer than a line costs about a line's measuring: a text longer than
  // kShortText bytes is measured a growing prefix at a time, starting with this many bytes (or
  // characters, to shorten a line with an ellipsis).
  static constexpr size_t kShortText = 256;
  static constexpr size_t kFirstProbeBytes = 64;
  static constexpr size_t kFirstProbeCharacters = 16;

  // Whether `text` is no wider than `maxWidth` on one line.
  bool fitsOnLine(std::string_view text, const Font& font, double maxWidth);
  // The bytes of the longest run of whole characters at the start of `text` no wider than
  // `maxWidth`, and at least its first character.
  size_t fittingPrefixBytes(std::string_view text, const Font& font, double maxWidth);
  std::string fitWithEllipsis(std::string_view text, const Font& font, double maxWidth,
                              LineBreakMode mode);
};

// Splits UTF-8 text into code points (as byte strings); invalid bytes stand alone.
std::vector<std::string_view> utf8Characters(std::string_view text);

// `text` cut after its first `maxCharacters` code points, with an ellipsis ("\u2026") that shows
// it was cut; `text` itself when it is no longer. For text from outside shown in a label, which
// may cost what its length costs to lay out.
std::string cappedText(std::string_view text, size_t maxCharacters);

}  // namespace ui
