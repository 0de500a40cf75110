#pragma once

#include <optional>
#include <string>

#include "ui/Font.h"
#include "ui/TextTypes.h"
#include "ui/View.h"

namespace ui {

// Read-only text: one or more lines, wrapped or truncated, vertically centred in the bounds.
// With adjustsFontSizeToFitWidth a single line shrinks its font to fit the width, down to the
// minimum font size. A label takes no touches by default. Main loop only.
class Label : public View {
 public:
  std::string accessibilityText() const override { return text_; }
  explicit Label(const Rect& frame = Rect());

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  // Used while highlighted; the text colour when unset.
  const std::optional<Color>& highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::optional<Color> color);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  bool showRowHighlight(bool highlighted) override {
    setHighlighted(highlighted);
    return true;
  }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  // 0: as many lines as the text needs.
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int lines);
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode mode);
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool value);
  double minimumFontSize() const { return minimumFontSize_; }
  void setMinimumFontSize(double size);
  // A copy of the text drawn under it in this colour, moved by the offset (clear: none).
  const Color& shadowColor() const { return shadowColor_; }
  void setShadowColor(const Color& color);
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size offset);

  // The font the text is drawn with: the font, or a smaller one when shrinking to fit.
  Font effectiveFont() const;
  // A single line takes the whole text's width; more lines wrap at `size.width`.
  Size sizeThatFits(Size size) const override;
  void drawRect(cairo_t* cr, const Rect& rect) override;

 private:
  std::string text_;
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::black();
  std::optional<Color> highlightedTextColor_;
  bool highlighted_ = false;
  bool enabled_ = true;
  TextAlignment alignment_ = TextAlignment::Left;
  int numberOfLines_ = 1;
  LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
  bool adjustsFontSize_ = false;
  double minimumFontSize_ = 0;
  Color shadowColor_;
  Size shadowOffset_{0, -1};
};

}  // namespace ui
