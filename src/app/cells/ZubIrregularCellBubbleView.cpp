/*
 * Sets a piece up as non-opaque, since the base draws nothing, with a flexible top margin that
 * absorbs changes in row height.
 */
#include "app/cells/ZubIrregularCellBubbleView.h"

ZubIrregularCellBubbleView::ZubIrregularCellBubbleView(const ui::Rect& frame) : ui::View(frame) {
  setOpaque(false);
  setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
}

void ZubIrregularCellBubbleView::drawRectWithColor(cairo_t* cr, const ui::Rect& rect,
                                                   const ui::Color& color) {
  (void)cr;
  (void)rect;
  (void)color;
}
