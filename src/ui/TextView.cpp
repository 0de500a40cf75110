/*
 * Measures and paints one block of word-wrapped text inside a scroll view. Layout turns the text's
 * height into the content size, and drawing uses the same wrap width, so the painted lines match
 * the measured ones. Setters that can change the height ask for layout, while those for colour and
 * alignment only repaint.
 */
#include "ui/TextView.h"

#include <algorithm>
#include <cmath>

#include "ui/TextMeasurer.h"

namespace ui {

TextView::TextView(const Rect& frame) : ScrollView(frame) {
  setBackgroundColor(Color::white());
  setClipsToBounds(true);
}

void TextView::setText(std::string text) {
  text_ = std::move(text);
  setNeedsLayout();
  invalidate();
}

void TextView::setFont(const Font& font) {
  font_ = font;
  setNeedsLayout();
  invalidate();
}

void TextView::setTextColor(const Color& color) {
  textColor_ = color;
  invalidate();
}

void TextView::setTextAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  invalidate();
}

void TextView::setTextContainerInset(const EdgeInsets& inset) {
  inset_ = inset;
  setNeedsLayout();
  invalidate();
}

double TextView::wrapWidth() const {
  // At least 1, so that a view narrower than its padding still gives a positive width: with the
  // default insets, 320 gives 310 and 8 gives 1.
  return std::max(1.0, bounds().width() - inset_.left - inset_.right - 2 * kLinePadding);
}

Size TextView::textSize() const {
  double height = 0;
  if (!text_.empty()) {
    height = TextMeasurer::current()
                 ->layout(text_, font_, wrapWidth(), LineBreakMode::WordWrap)
                 .size.height;
  }
  return {bounds().width(), std::ceil(height + inset_.top + inset_.bottom)};
}

void TextView::layoutSubviews() {
  ScrollView::layoutSubviews();
  Size size = textSize();
  if (!(size == contentSize())) setContentSize(size);
}

void TextView::drawRect(cairo_t* cr, const Rect& rect) {
  (void)rect;
  if (text_.empty()) return;
  Rect area(inset_.left + kLinePadding, inset_.top, wrapWidth(), 1e9);
  cairo_save(cr);
  textColor_.setSource(cr);
  TextMeasurer::current()->drawText(cr, text_, font_, area, alignment_, LineBreakMode::WordWrap, 0);
  cairo_restore(cr);
}

}  // namespace ui
