#pragma once

#include <memory>

#include "ui/Color.h"
#include "ui/ImageView.h"
#include "ui/View.h"

// One piece of a bubble that spreads over several table rows: the part of the bubble that lies in
// one row, knowing whether that row is the bubble's first or last and whether the bubble shows a
// disclosure mark. It draws nothing itself; kinds of bubble draw in drawRectWithColor. It is
// transparent and follows its row's width and bottom edge. Main loop only.
class ZubIrregularCellBubbleView : public ui::View {
 public:
  explicit ZubIrregularCellBubbleView(const ui::Rect& frame = ui::Rect());

  // An image view for the disclosure mark; empty until a kind of bubble fills it.
  const std::shared_ptr<ui::ImageView>& disclosureView() const { return disclosureView_; }
  void setDisclosureView(std::shared_ptr<ui::ImageView> view) { disclosureView_ = std::move(view); }

  bool firstRow() const { return firstRow_; }
  void setFirstRow(bool value) { firstRow_ = value; }
  bool lastRow() const { return lastRow_; }
  void setLastRow(bool value) { lastRow_ = value; }
  bool hasDisclosure() const { return hasDisclosure_; }
  void setHasDisclosure(bool value) { hasDisclosure_ = value; }

  // Draws the piece in `rect` filled with `color`; nothing here.
  virtual void drawRectWithColor(cairo_t* cr, const ui::Rect& rect, const ui::Color& color);

 private:
  std::shared_ptr<ui::ImageView> disclosureView_;
  bool firstRow_ = false;
  bool lastRow_ = false;
  bool hasDisclosure_ = false;
};
