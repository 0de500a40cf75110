/*
 * Draws a one-line warning pill with cairo and sizes it to its text. show() stores the top offset
 * and the text, unhides the view and calls place(), which measures the text and sets the frame
 * from the superview's bounds. layoutSubviews() then fits the label into that frame, and
 * drawRect() paints the shadow, the pill and the sign. The width is worked out only when show()
 * runs, so the notice has to be in its superview by then.
 */
#include "app/main/ZubUnsavedAnswersNotice.h"

#include <algorithm>
#include <cmath>

#include "ui/Font.h"
#include "ui/TextMeasurer.h"

namespace {

// The warning sign's circle, left of the text, and the space around the text.
constexpr double kSignDiameter = 14;
constexpr double kSignLeft = 7;
// 7 + 14 + 6 = 27: the text starts 6 points right of the sign.
constexpr double kTextLeft = kSignLeft + kSignDiameter + 6;
constexpr double kTextRight = 11;
// Room under the pill for its shadow, which lifts it off the conversation it floats over.
constexpr double kShadowRoom = 3;

const ui::Color kFill = ui::Color::rgba(1.0, 0.95, 0.80, 0.97);
const ui::Color kBorder = ui::Color::rgba(0.86, 0.62, 0.18, 1);
const ui::Color kSign = ui::Color::rgba(0.87, 0.52, 0.05, 1);
const ui::Color kText = ui::Color::rgba(0.36, 0.24, 0.05, 1);

// Leaves a closed path for the caller to fill or stroke: four quarter arcs, joined by the straight
// edges cairo adds between them. The new sub-path keeps cairo from drawing a line from an earlier
// point to the first arc.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

ZubUnsavedAnswersNotice::ZubUnsavedAnswersNotice()
    : ui::View(ui::Rect(0, 0, 0, kHeight + kShadowRoom)),
      label_(std::make_shared<ui::Label>(ui::Rect(kTextLeft, 0, 0, kHeight))) {
  setOpaque(false);
  setBackgroundColor(ui::Color::clear());
  setHidden(true);
  // The notice takes no touches, so it does not block what it floats over.
  setUserInteractionEnabled(false);
  setIsAccessibilityElement(true);
  setAccessibilityTraits(ui::AccessibilityTraitStaticText);
  label_->setFont(ui::Font::boldSystemFont(kFontSize));
  label_->setTextColor(kText);
  label_->setBackgroundColor(ui::Color::clear());
  label_->setNumberOfLines(1);
  label_->setLineBreakMode(ui::LineBreakMode::TruncateTail);
  // The notice itself carries the text for screen readers; a second element here would have it
  // read twice.
  label_->setIsAccessibilityElement(false);
  addSubview(label_);
}

void ZubUnsavedAnswersNotice::show(const std::string& text, double top) {
  top_ = top;
  label_->setText(text);
  setAccessibilityLabel(text);
  setHidden(false);
  place();
}

void ZubUnsavedAnswersNotice::clear() {
  setHidden(true);
  label_->setText("");
  setAccessibilityLabel("");
}

// In a superview 320 wide, a text measuring 100.2 gives 27 + 101 + 11 = 139, under the limit of
// 300, and x = round(90.5) = 91. Without a superview the limit is 300 and x is the margin.
void ZubUnsavedAnswersNotice::place() {
  auto parent = superview();
  const double available = parent ? parent->bounds().width() - 2 * kMargin : 300;
  const double textWidth =
      std::ceil(ui::TextMeasurer::current()->widthOfText(label_->text(), label_->font()));
  const double width = std::min(available, kTextLeft + textWidth + kTextRight);
  const double x = parent ? std::round((parent->bounds().width() - width) / 2) : kMargin;
  setFrame(ui::Rect(x, top_, width, kHeight + kShadowRoom));
  setNeedsLayout();
  setNeedsDisplay();
}

void ZubUnsavedAnswersNotice::layoutSubviews() {
  ui::View::layoutSubviews();
  // A pill narrower than 27 + 11 = 38 would give the label a negative width, so it is held at 0.
  // The label is kHeight tall, which leaves the shadow's room out of its vertical centring.
  label_->setFrame(
      ui::Rect(kTextLeft, 0, std::max(0.0, bounds().width() - kTextLeft - kTextRight), kHeight));
}

void ZubUnsavedAnswersNotice::drawRect(cairo_t* cr, const ui::Rect& rect) {
  (void)rect;
  const ui::Rect b(bounds().x(), bounds().y(), bounds().width(), kHeight);
  if (b.width() <= 0) return;
  // A soft shadow: a few widening rounded rectangles below the pill, fainter outwards.
  for (int step = 3; step >= 1; --step) {
    // The faint layers overlap and add up, so the shadow is darkest near the pill. The widest
    // reaches down to 2.8 + 25 = 27.8, inside the 29-point bounds.
    const double grow = step * 0.6;
    roundedRect(cr, b.x() + 1 - grow / 2, b.y() + 1 + step * 0.6, b.width() - 2 + grow,
                b.height() - 1, (b.height() - 1) / 2);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.05);
    cairo_fill(cr);
  }
  // The pill, with a hairline border.
  roundedRect(cr, b.x() + 0.5, b.y() + 0.5, b.width() - 1, b.height() - 1, (b.height() - 1) / 2);
  kFill.setSource(cr);
  // The path is kept for the border; its half-point inset holds the 1-point line inside the pill.
  cairo_fill_preserve(cr);
  kBorder.setSource(cr);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // The sign: an exclamation mark in a filled circle.
  const double cx = b.x() + kSignLeft + kSignDiameter / 2;
  const double cy = b.y() + b.height() / 2;
  cairo_arc(cr, cx, cy, kSignDiameter / 2, 0, 2 * M_PI);
  kSign.setSource(cr);
  cairo_fill(cr);
  ui::Color::white().setSource(cr);
  cairo_set_line_width(cr, 1.8);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // Round caps add 0.9 at each end: the stroke covers -4.5 to 1.8 around the centre and the dot
  // 2.65 to 4.75, within the circle's radius of 7.
  cairo_move_to(cr, cx, cy - 3.6);
  cairo_line_to(cr, cx, cy + 0.9);
  cairo_stroke(cr);
  cairo_arc(cr, cx, cy + 3.7, 1.05, 0, 2 * M_PI);
  cairo_fill(cr);
}
