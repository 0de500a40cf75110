/*
 * Overrides a text field's layout hooks so that all its text shares one fixed rectangle and the
 * clear button is nudged from its standard place.
 */
#include "app/main/ZubTextField.h"

ui::Rect ZubTextField::textRectForBounds(const ui::Rect& bounds) const {
  (void)bounds;
  return kTextRect;
}

ui::Rect ZubTextField::placeholderRectForBounds(const ui::Rect& bounds) const {
  return textRectForBounds(bounds);
}

ui::Rect ZubTextField::editingRectForBounds(const ui::Rect& bounds) const {
  return textRectForBounds(bounds);
}

ui::Rect ZubTextField::clearButtonRectForBounds(const ui::Rect& bounds) const {
  // A button the base class puts at (180, 20) ends up at (172, 18), its size unchanged.
  ui::Rect rect = ui::TextField::clearButtonRectForBounds(bounds);
  rect.origin.x -= kClearButtonShiftLeft;
  rect.origin.y -= kClearButtonShiftUp;
  return rect;
}
