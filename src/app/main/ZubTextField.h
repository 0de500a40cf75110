#pragma once

#include "ui/Geometry.h"
#include "ui/TextField.h"

// The field in which the user types a question, in the main screen's toolbar. It fixes where the
// text sits, whatever the field's size: the text, the placeholder and the text while editing all
// lie in one 200 x 75 rectangle at (8, 10), and the clear button sits 8 points left of and
// 2 points above where a plain field puts it. Everything else (frame, background, font,
// placeholder, keyboard) is set by its user. Main loop only.
class ZubTextField : public ui::TextField {
 public:
  static inline const ui::Rect kTextRect{8, 10, 200, 75};
  static constexpr double kClearButtonShiftLeft = 8;
  static constexpr double kClearButtonShiftUp = 2;

  using ui::TextField::TextField;

  ui::Rect textRectForBounds(const ui::Rect& bounds) const override;
  // Both follow textRectForBounds, so the three always agree.
  ui::Rect placeholderRectForBounds(const ui::Rect& bounds) const override;
  ui::Rect editingRectForBounds(const ui::Rect& bounds) const override;
  ui::Rect clearButtonRectForBounds(const ui::Rect& bounds) const override;
};
