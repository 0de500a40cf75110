/*
 * Draws static text, working out font, line count and position afresh on each draw from the stored
 * settings. The setters only store a value, some clamped to zero, and invalidate, so their order
 * doesn't matter. drawRect takes its font from effectiveFont, lays the text out in the lines that
 * fit, then draws each line, shadow first. sizeThatFits measures with the unshrunk font, so
 * shrinking doesn't affect the size it reports.
 */
#include "ui/Label.h"

#include <algorithm>
#include <cmath>

#include "ui/TextMeasurer.h"

namespace ui {

Label::Label(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  // drawRect paints only text and no background, so what lies behind must show through.
  setOpaque(false);
  setIsAccessibilityElement(true);
  setAccessibilityTraits(AccessibilityTraitStaticText);
}

void Label::setText(std::string text) {
  text_ = std::move(text);
  invalidate();
}

void Label::setFont(const Font& font) {
  font_ = font;
  invalidate();
}

void Label::setTextColor(const Color& color) {
  textColor_ = color;
  invalidate();
}

void Label::setHighlightedTextColor(std::optional<Color> color) {
  highlightedTextColor_ = std::move(color);
  invalidate();
}

void Label::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  invalidate();
}

void Label::setEnabled(bool enabled) {
  enabled_ = enabled;
  invalidate();
}

void Label::setTextAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  invalidate();
}

void Label::setNumberOfLines(int lines) {
  // A negative count becomes 0, which sets no limit.
  numberOfLines_ = std::max(0, lines);
  invalidate();
}

void Label::setLineBreakMode(LineBreakMode mode) {
  lineBreakMode_ = mode;
  invalidate();
}

void Label::setAdjustsFontSizeToFitWidth(bool value) {
  adjustsFontSize_ = value;
  invalidate();
}

void Label::setMinimumFontSize(double size) {
  minimumFontSize_ = std::max(0.0, size);
  invalidate();
}

void Label::setShadowColor(const Color& color) {
  shadowColor_ = color;
  invalidate();
}

void Label::setShadowOffset(Size offset) {
  shadowOffset_ = offset;
  invalidate();
}

Font Label::effectiveFont() const {
  if (!adjustsFontSize_ || numberOfLines_ != 1 || text_.empty() || bounds().width() <= 0) {
    return font_;
  }
  auto measurer = TextMeasurer::current();
  double width = measurer->widthOfText(text_, font_);
  if (width <= bounds().width()) return font_;
  // The lower bound is at least 1 and otherwise no larger than the current size, so a large
  // minimum can't enlarge the text.
  double floor = std::max(1.0, std::min(minimumFontSize_, font_.pointSize()));
  // Widths scale with the size: start from the proportional guess, step down to what fits.
  double size = std::max(floor, std::floor(font_.pointSize() * bounds().width() / width * 2) / 2);
  // A 17 point text 200 wide in bounds of 150 starts at 12.75, rounded down to 12.5, and loses
  // half a point per step. At the lower bound the loop ends even if the text is still too wide,
  // leaving the rest to the line break mode.
  while (size > floor && measurer->widthOfText(text_, font_.withSize(size)) > bounds().width()) {
    size = std::max(floor, size - 0.5);
  }
  return font_.withSize(size);
}

Size Label::sizeThatFits(Size size) const {
  if (text_.empty()) return {0, 0};
  // A single line ignores the offered width and is measured with Clip, so truncation doesn't
  // shorten it.
  double width = numberOfLines_ == 1 ? 0 : size.width;
  LineBreakMode mode = numberOfLines_ == 1 ? LineBreakMode::Clip : lineBreakMode_;
  return TextMeasurer::current()->layout(text_, font_, width, mode, numberOfLines_).size;
}

void Label::drawRect(cairo_t* cr, const Rect& rect) {
  (void)rect;
  if (text_.empty()) return;
  auto measurer = TextMeasurer::current();
  Font font = effectiveFont();
  const Rect& b = bounds();
  // Only whole lines that fit the height are drawn (at least one), and no more are laid out.
  int limit = numberOfLines_;
  const double lineHeight = measurer->lineHeight(font);
  if (lineHeight > 0) {
    // The small addition keeps a height of exact whole lines from losing one to rounding, and the
    // cap keeps the cast within int. A height of 50 with lines of 20 gives 2, so a limit of 0 or 3
    // becomes 2 and a limit of 1 stays.
    const int fit = std::max(1, static_cast<int>(std::min(b.height() / lineHeight + 1e-9, 1e6)));
    if (limit == 0 || fit < limit) limit = fit;
  }
  TextLayout laid = measurer->layout(text_, font, b.width(), lineBreakMode_, limit);
  Color color = highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor_;
  if (!enabled_) color = color.withAlpha(color.alpha() * 0.5);
  double height = laid.lineHeight * laid.lines.size();
  // Two lines of 20 in a height of 50 start 5 down. Text taller than the bounds gets a negative
  // offset and overhangs both edges about equally.
  double y = b.y() + std::round((b.height() - height) / 2);
  cairo_save(cr);
  for (const auto& line : laid.lines) {
    double x = b.x();
    if (alignment_ == TextAlignment::Center) x += (b.width() - line.width) / 2;
    if (alignment_ == TextAlignment::Right) x += b.width() - line.width;
    // The shadow goes first so that the text covers it where they overlap.
    if (!shadowColor_.isClear()) {
      shadowColor_.setSource(cr);
      measurer->drawLine(cr, line.text, font, {x + shadowOffset_.width, y + shadowOffset_.height});
    }
    color.setSource(cr);
    measurer->drawLine(cr, line.text, font, {x, y});
    y += laid.lineHeight;
  }
  cairo_restore(cr);
}

}  // namespace ui
