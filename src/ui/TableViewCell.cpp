/*
 * Draws a table row's own surface and arranges the views on it: a content view, optional
 * background views and an optional accessory. Selection and highlight are two flags that
 * showsSelection merges with the selection style into one answer. Setters store their flag, then
 * showState hides or shows the selected background and asks for a redraw, and passHighlight
 * carries the answer down to the descendants. Layout places the accessory first, since the content
 * view gets the width that remains, and the label and image are fitted last.
 */
#include "ui/TableViewCell.h"

#include <algorithm>

#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace ui {

namespace {

// Passes the highlight to every descendant that shows one, not into nested cells nor into views
// that decline it.
void passHighlight(View& view, bool highlighted) {
  // A copy: a view's hook may change the subviews.
  auto children = view.subviews();
  for (const auto& child : children) {
    if (dynamic_cast<TableViewCell*>(child.get())) continue;
    if (child->showRowHighlight(highlighted)) passHighlight(*child, highlighted);
  }
}

}  // namespace

TableViewCell::TableViewCell(std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)),
      reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(std::make_shared<View>(Rect(0, 0, 320, 44))) {
  setBackgroundColor(Color::white());
  // Clear and not opaque, so that the cell's colour, selection fill and background views show
  // through beneath the content.
  contentView_->setBackgroundColor(Color::clear());
  contentView_->setOpaque(false);
  contentView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  addSubview(contentView_);
}

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(std::move(reuseIdentifier)) {
  style_ = style;
}

std::shared_ptr<Label> TableViewCell::textLabel() {
  // Only the Default style has this label, so callers must expect nullptr for others. It is made
  // on first use, and a cell that never asks for it carries none.
  if (style_ != TableViewCellStyle::Default) return nullptr;
  if (!textLabel_) {
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::boldSystemFont(18));
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
  if (style_ != TableViewCellStyle::Default) return nullptr;
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    contentView_->addSubview(imageView_);
    setNeedsLayout();
  }
  return imageView_;
}

// In a content area of 320 by 44, a 40 by 30 image sits at (15, 7) and the label starts at 70 with
// width 240. Without an image the label starts at 15 with width 295.
void TableViewCell::layoutDefaultStyle() {
  constexpr double kMargin = 15;
  constexpr double kRightMargin = 10;
  Rect content = contentView_->bounds();
  double x = kMargin;
  if (imageView_) {
    auto image = imageView_->image();
    Size size = image ? image->size() : Size();
    imageView_->setHidden(!image);
    imageView_->setFrame(
        Rect(kMargin, (content.height() - size.height) / 2, size.width, size.height));
    if (image) x = kMargin + size.width + kMargin;
  }
  if (textLabel_) {
    textLabel_->setFrame(
        Rect(x, 0, std::max(0.0, content.width() - x - kRightMargin), content.height()));
  }
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) insertSubview(backgroundView_, 0);
  showState();
  setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(view);
  // Directly below the content view, hence above a background view, which goes in at index 0.
  if (selectedBackgroundView_) insertSubviewBelow(selectedBackgroundView_, contentView_.get());
  showState();
  setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(view);
  if (accessoryView_) addSubview(accessoryView_);
  setNeedsLayout();
}

void TableViewCell::setSelected(bool selected, bool animated) {
  (void)animated;
  selected_ = selected;
  showState();
  // Passes the combined state, not `selected`: a deselected cell that is still highlighted stays
  // lit, and style None passes false.
  passHighlight(*this, showsSelection());
}

void TableViewCell::setHighlighted(bool highlighted, bool animated) {
  (void)animated;
  highlighted_ = highlighted;
  showState();
  passHighlight(*this, showsSelection());
}

void TableViewCell::setSeparatorColor(const Color& color) {
  separatorColor_ = color;
  setNeedsDisplay();
}

void TableViewCell::prepareForReuse() {
  if (selected_ || highlighted_) {
    selected_ = false;
    highlighted_ = false;
    showState();
    passHighlight(*this, false);
  }
}

bool TableViewCell::showsSelection() const {
  return (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style) {
  if (style == selectionStyle_) return;
  selectionStyle_ = style;
  showState();
  // With neither flag set the answer is false under either style, so descendants need no call.
  if (selected_ || highlighted_) passHighlight(*this, showsSelection());
}

void TableViewCell::showState() {
  bool shown = showsSelection();
  if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!shown);
  setNeedsDisplay();
}

void TableViewCell::layoutSubviews() {
  Rect b = bounds();
  Rect content = b;
  if (accessoryView_) {
    Rect a = accessoryView_->frame();
    a.origin = {b.width() - a.width() - 10, (b.height() - a.height()) / 2};
    accessoryView_->setFrame(a);
    content.size.width = std::max(0.0, a.x() - 5);
  }
  // Must precede layoutDefaultStyle, which reads the content view's bounds. With a 20 by 20
  // accessory in a 320 by 44 cell, the accessory lands at (290, 12) and the content is 285 wide.
  contentView_->setFrame(content);
  if (backgroundView_) backgroundView_->setFrame(b);
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
  if (style_ == TableViewCellStyle::Default) layoutDefaultStyle();
}

void TableViewCell::drawRect(cairo_t* cr, const Rect& rect) {
  (void)rect;
  if (showsSelection() && !selectedBackgroundView_) {
    Color fill = selectionStyle_ == TableViewCellSelectionStyle::Blue
                     ? Color::rgba(0.02, 0.55, 0.96)
                     : Color::lightGray();
    fill.setSource(cr);
    cairo_rectangle(cr, 0, 0, bounds().width(), bounds().height());
    cairo_fill(cr);
  }
  // Painted after the selection fill, so the bottom line stays visible on a selected row.
  if (!separatorColor_.isClear()) {
    separatorColor_.setSource(cr);
    cairo_rectangle(cr, 0, bounds().height() - 1, bounds().width(), 1);
    cairo_fill(cr);
  }
}

// A 320 by 44 cell gives a ring rectangle at (4, -3) of 312 by 50, reaching 3 beyond its top and
// bottom edges.
Rect TableViewCell::focusRingRect() const {
  constexpr double kSide = 4, kOver = 3;
  const Rect& b = bounds();
  return Rect(b.x() + kSide, b.y() - kOver, std::max(0.0, b.width() - 2 * kSide),
              b.height() + 2 * kOver);
}

}  // namespace ui
