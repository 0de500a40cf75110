/*
 * Shows a title and an optional subtitle in a bubble with an arrow at its lower edge. setTexts()
 * measures both texts in their labels' fonts, sizes the view and centres the arrow, so a call to
 * setArrowX() for another place must come after it. layoutSubviews() places the labels with the
 * same paddings, gap and rounded line heights that setTexts() adds up; a change to one needs the
 * same change in the other.
 */
#include "ui/MapCalloutView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/TextMeasurer.h"

namespace ui {

namespace {

constexpr double kPaddingX = 12;
constexpr double kPaddingY = 8;
constexpr double kLineGap = 2;
constexpr double kCornerRadius = 8;
constexpr double kArrowHalfWidth = 10;
// The arrow's base reaches 10 points to each side of its tip and a corner takes 8, so an inset of
// at least 18 keeps the base on the straight part of the lower edge.
static_assert(kCornerRadius + kArrowHalfWidth <= MapCalloutView::kArrowInset);

// The bubble's outline: a rounded panel over `height` minus the arrow, and the arrow.
void bubblePath(cairo_t* cr, double width, double height, double arrowX) {
  const double panel = height - MapCalloutView::kArrowHeight;
  const double r = kCornerRadius;
  constexpr double kQuarter = std::numbers::pi / 2;
  cairo_new_path(cr);
  // cairo_arc draws a straight line from the current point to where the arc starts, so the top and
  // sides need no calls of their own. The outline runs clockwise from the left end of the top left
  // corner.
  cairo_arc(cr, r, r, r, 2 * kQuarter, 3 * kQuarter);
  cairo_arc(cr, width - r, r, r, 3 * kQuarter, 4 * kQuarter);
  cairo_arc(cr, width - r, panel - r, r, 0, kQuarter);
  cairo_line_to(cr, arrowX + kArrowHalfWidth, panel);
  cairo_line_to(cr, arrowX, height);
  cairo_line_to(cr, arrowX - kArrowHalfWidth, panel);
  cairo_arc(cr, r, panel - r, r, kQuarter, 2 * kQuarter);
  cairo_close_path(cr);
}

}  // namespace

MapCalloutView::MapCalloutView() : View(Rect(0, 0, kMinWidth, 40)) {
  setOpaque(false);
  setBackgroundColor(Color::clear());
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(Font::boldSystemFont(15));
  titleLabel_->setTextColor(Color::rgba(0.1, 0.1, 0.12));
  titleLabel_->setLineBreakMode(LineBreakMode::TruncateTail);
  titleLabel_->setBackgroundColor(Color::clear());
  titleLabel_->setOpaque(false);
  subtitleLabel_ = std::make_shared<Label>();
  subtitleLabel_->setFont(Font::systemFont(12));
  subtitleLabel_->setTextColor(Color::rgba(0.42, 0.42, 0.45));
  subtitleLabel_->setLineBreakMode(LineBreakMode::TruncateTail);
  subtitleLabel_->setBackgroundColor(Color::clear());
  subtitleLabel_->setOpaque(false);
  addSubview(titleLabel_);
  addSubview(subtitleLabel_);
}

void MapCalloutView::setTexts(const std::string& title, const std::string& subtitle) {
  titleLabel_->setText(title);
  subtitleLabel_->setText(subtitle);
  subtitleLabel_->setHidden(subtitle.empty());
  auto measurer = TextMeasurer::current();
  double titleWidth = measurer->widthOfText(title, titleLabel_->font());
  double subtitleWidth =
      subtitle.empty() ? 0 : measurer->widthOfText(subtitle, subtitleLabel_->font());
  // Texts 100.4 and 60 points wide give 101 + 24 = 125 before the limits apply. A text too long
  // for the greatest width is cut at its tail by its label.
  double width = std::clamp(std::ceil(std::max(titleWidth, subtitleWidth)) + 2 * kPaddingX,
                            kMinWidth, kMaxWidth);
  double height = kPaddingY + std::ceil(measurer->lineHeight(titleLabel_->font()));
  if (!subtitle.empty()) {
    height += kLineGap + std::ceil(measurer->lineHeight(subtitleLabel_->font()));
  }
  height += kPaddingY + kArrowHeight;
  Point c = center();
  setBounds(Rect(0, 0, width, height));
  setCenter(c);
  // Must follow setBounds(), since the arrow is kept within the new width.
  setArrowX(width / 2);
  setNeedsLayout();
  setNeedsDisplay();
}

void MapCalloutView::setArrowX(double x) {
  double low = kArrowInset;
  double high = bounds().width() - low;
  // std::clamp needs its low limit to be no greater than the high one; a view too narrow for both
  // insets gets its arrow in the middle.
  arrowX_ = high > low ? std::clamp(x, low, high) : bounds().width() / 2;
  setNeedsDisplay();
}

void MapCalloutView::layoutSubviews() {
  auto measurer = TextMeasurer::current();
  double width = bounds().width() - 2 * kPaddingX;
  double titleHeight = std::ceil(measurer->lineHeight(titleLabel_->font()));
  titleLabel_->setFrame(Rect(kPaddingX, kPaddingY, width, titleHeight));
  // Worked out without a subtitle too; setTexts() has hidden the label then.
  double subtitleHeight = std::ceil(measurer->lineHeight(subtitleLabel_->font()));
  subtitleLabel_->setFrame(
      Rect(kPaddingX, kPaddingY + titleHeight + kLineGap, width, subtitleHeight));
}

void MapCalloutView::drawRect(cairo_t* cr, const Rect& rect) {
  (void)rect;
  const double width = bounds().width();
  const double height = bounds().height();
  // Shadow, then the panel, then a hairline edge.
  cairo_save(cr);
  // The shadow is the same outline moved down 1.5 points. Both outlines are 1.5 shorter than the
  // view, so the shadow's tip ends exactly at its lower edge.
  cairo_translate(cr, 0, 1.5);
  bubblePath(cr, width, height - 1.5, arrowX_);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.22);
  cairo_fill(cr);
  cairo_restore(cr);
  bubblePath(cr, width, height - 1.5, arrowX_);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // Keeps the path, which cairo_fill would clear, for the edge stroked below.
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
  cairo_set_line_width(cr, 0.5);
  cairo_stroke(cr);
}

}  // namespace ui
