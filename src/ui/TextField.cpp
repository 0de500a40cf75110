#include "ui/TextField.h"

#include <algorithm>
#include <cmath>

#include "ui/TextMeasurer.h"

namespace ui {
namespace {

constexpr double kClearButtonRightMargin = 12;
constexpr double kBorderInset = 7;
constexpr double kCaretWidth = 2;
constexpr double kCaretGap = 2;
const Color kCaretColor = Color::rgba(0, 0.48, 1);

}  // namespace

TextField::TextField(const Rect& frame) : Control(frame) {
  setIsAccessibilityElement(true);
  setOpaque(false);
  setContentVerticalAlignment(ContentVerticalAlignment::Center);
}

void TextField::setText(std::string text) {
  text_ = std::move(text);
  invalidate();
}

void TextField::setPlaceholder(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  invalidate();
}

void TextField::setFont(const Font& font) {
  font_ = font;
  invalidate();
}

void TextField::setTextColor(const Color& color) {
  textColor_ = color;
  invalidate();
}

void TextField::setPlaceholderColor(const Color& color) {
  placeholderColor_ = color;
  invalidate();
}

void TextField::setTextAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  invalidate();
}

void TextField::setBackground(std::shared_ptr<Image> image) {
  background_ = std::move(image);
  invalidate();
}

void TextField::setBorderStyle(TextBorderStyle style) {
  borderStyle_ = style;
  invalidate();
}

void TextField::setClearButtonMode(TextFieldViewMode mode) {
  clearButtonMode_ = mode;
  invalidate();
}

bool TextField::isClearButtonShown() const {
  if (text_.empty()) return false;
  switch (clearButtonMode_) {
    case TextFieldViewMode::Never:
      return false;
    case TextFieldViewMode::WhileEditing:
      return editing_;
    case TextFieldViewMode::UnlessEditing:
      return !editing_;
    case TextFieldViewMode::Always:
      return true;
  }
  return false;
}

// Rectangles ----------------------------------------------------------------------------------

Rect TextField::textRectForBounds(const Rect& bounds) const {
  Rect r = borderStyle_ == TextBorderStyle::None ? bounds : bounds.insetBy(kBorderInset, 0);
  if (isClearButtonShown()) {
    r.size.width = std::max(0.0, clearButtonRectForBounds(bounds).minX() - r.x());
  }
  return r;
}

Rect TextField::placeholderRectForBounds(const Rect& bounds) const {
  return textRectForBounds(bounds);
}

Rect TextField::editingRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }

Rect TextField::clearButtonRectForBounds(const Rect& bounds) const {
  return Rect(bounds.maxX() - kClearButtonRightMargin - kClearButtonSize,
              bounds.y() + std::round((bounds.height() - kClearButtonSize) / 2), kClearButtonSize,
              kClearButtonSize);
}

// Editing -------------------------------------------------------------------------------------

bool TextField::shouldBecomeFirstResponder() {
  auto d = delegate();
  return !d || d->textFieldShouldBeginEditing(*this);
}

bool TextField::shouldResignFirstResponder() {
  auto d = delegate();
  return !d || d->textFieldShouldEndEditing(*this);
}

void TextField::didBecomeFirstResponder() {
  editing_ = true;
  invalidate();
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(ControlEventEditingDidBegin);
}

void TextField::didResignFirstResponder() {
  editing_ = false;
  markedText_.clear();
  invalidate();
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(ControlEventEditingDidEnd);
}

void TextField::replace(ByteRange range, const std::string& replacement) {
  if (range.location > text_.size()) return;
  range.length = std::min(range.length, text_.size() - range.location);
  if (auto d = delegate(); d && !d->textFieldShouldChangeCharacters(*this, range, replacement)) {
    return;
  }
  text_.replace(range.location, range.length, replacement);
  invalidate();
  sendActionsForControlEvents(ControlEventEditingChanged);
}

void TextField::setMarkedText(const std::string& text) {
  if (!editing_ || text == markedText_) return;
  markedText_ = text;
  invalidate();
}

void TextField::insertText(const std::string& text) {
  if (!editing_) return;
  auto keep = shared_from_this();
  if (!markedText_.empty()) {
    markedText_.clear();
    invalidate();
  }
  size_t start = 0;
  while (start <= text.size()) {
    size_t newline = text.find('\n', start);
    std::string piece =
        text.substr(start, newline == std::string::npos ? std::string::npos : newline - start);
    if (!piece.empty()) replace({text_.size(), 0}, piece);
    if (newline == std::string::npos) break;
    pressedReturn();
    if (!editing_) break;
    start = newline + 1;
  }
}

void TextField::deleteBackward() {
  if (!editing_ || text_.empty()) return;
  auto characters = utf8Characters(text_);
  size_t length = characters.back().size();
  replace({text_.size() - length, length}, "");
}

void TextField::pressedReturn() {
  auto d = delegate();
  if (d && !d->textFieldShouldReturn(*this)) return;
  if (allControlEvents() & ControlEventEditingDidEndOnExit) {
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    resignFirstResponder();
  }
}

void TextField::clearTapped() {
  auto keep = shared_from_this();
  if (!editing_ && !becomeFirstResponder()) return;
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return;
  if (text_.empty()) return;
  text_.clear();
  invalidate();
  sendActionsForControlEvents(ControlEventEditingChanged);
}

void TextField::touchesEnded(const TouchSet& touches, const Event* event) {
  bool wasTracking = isTracking();
  Control::touchesEnded(touches, event);
  if (!wasTracking || touches.empty() || !isEnabled()) return;
  Point p = touches[0]->locationInView(this);
  if (!bounds().contains(p)) return;
  if (isClearButtonShown() && clearButtonRectForBounds(bounds()).insetBy(-8, -8).contains(p)) {
    clearTapped();
  } else {
    becomeFirstResponder();
  }
}

// Drawing -------------------------------------------------------------------------------------

void TextField::drawRect(cairo_t* cr, const Rect& rect) {
  (void)rect;
  const Rect& b = bounds();
  if (background_) {
    background_->drawInRect(cr, b);
  } else if (borderStyle_ != TextBorderStyle::None) {
    cairo_save(cr);
    cairo_rectangle(cr, b.x() + 0.5, b.y() + 0.5, b.width() - 1, b.height() - 1);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_restore(cr);
  }

  auto measurer = TextMeasurer::current();
  const bool composing = editing_ && !markedText_.empty();
  bool showPlaceholder = text_.empty() && !composing;
  Rect area = showPlaceholder ? placeholderRectForBounds(b)
                              : (editing_ ? editingRectForBounds(b) : textRectForBounds(b));
  // One line, centred in the field; when that place lies outside the text rectangle, centred in
  // the part of the rectangle inside the field.
  double lineHeight = measurer->lineHeight(font_);
  double y = b.y() + std::round((b.height() - lineHeight) / 2);
  if (y < area.y() || y + lineHeight > area.maxY()) {
    Rect visible = area.intersection(b);
    y = visible.isEmpty() ? area.y()
                          : visible.y() + std::round((visible.height() - lineHeight) / 2);
  }
  const std::string& shown = showPlaceholder ? placeholder_ : text_;
  double width = measurer->widthOfText(shown, font_);
  double markedWidth = composing ? measurer->widthOfText(markedText_, font_) : 0;
  double x = area.x();
  if (alignment_ == TextAlignment::Center) x += (area.width() - width - markedWidth) / 2;
  if (alignment_ == TextAlignment::Right) x += area.width() - width - markedWidth;
  // While editing, a long text keeps its end (where typing goes) in view.
  if (editing_ && !showPlaceholder && width + markedWidth + kCaretWidth > area.width()) {
    x = area.maxX() - width - markedWidth - kCaretWidth;
  }
  cairo_save(cr);
  cairo_rectangle(cr, area.x(), area.y(), area.width(), area.height());
  cairo_clip(cr);
  if (!shown.empty()) {
    (showPlaceholder ? placeholderColor_ : textColor_).setSource(cr);
    if (!showPlaceholder && !editing_ && width > area.width()) {
      measurer->drawText(cr, shown, font_, Rect(area.x(), y, area.width(), lineHeight), alignment_,
                         LineBreakMode::TruncateTail, 1);
    } else {
      // A hint shown while editing starts just after the caret, clear of it.
      double shift = showPlaceholder && editing_ && alignment_ == TextAlignment::Left
                         ? kCaretWidth + kCaretGap
                         : 0;
      measurer->drawLine(cr, shown, font_, {x + shift, y});
    }
  }
  if (composing) {
    // The composition, underlined, where it will be committed.
    textColor_.setSource(cr);
    measurer->drawLine(cr, markedText_, font_, {x + width, y});
    cairo_rectangle(cr, x + width, y + lineHeight - 1, markedWidth, 1);
    cairo_fill(cr);
  }
  if (editing_) {
    double caretX = showPlaceholder ? x : x + width + markedWidth;
    if (showPlaceholder && alignment_ != TextAlignment::Left) caretX = x + width / 2;
    kCaretColor.setSource(cr);
    cairo_rectangle(cr, caretX, y, kCaretWidth, lineHeight);
    cairo_fill(cr);
  }
  cairo_restore(cr);

  if (isClearButtonShown()) {
    Rect c = clearButtonRectForBounds(b);
    cairo_save(cr);
    cairo_arc(cr, c.midX(), c.midY(), c.width() / 2, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.7, 0.7, 0.72);
    cairo_fill(cr);
    double d = c.width() * 0.2;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, c.midX() - d, c.midY() - d);
    cairo_line_to(cr, c.midX() + d, c.midY() + d);
    cairo_move_to(cr, c.midX() + d, c.midY() - d);
    cairo_line_to(cr, c.midX() - d, c.midY() + d);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
}

}  // namespace ui
