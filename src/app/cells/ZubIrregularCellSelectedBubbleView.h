#pragma once

#include "app/cells/ZubIrregularCellBubbleView.h"

// The selected look of a bubble piece, laid over the piece and faded in while its row is active.
// A new one is fully transparent. Main loop only.
class ZubIrregularCellSelectedBubbleView : public ZubIrregularCellBubbleView {
 public:
  explicit ZubIrregularCellSelectedBubbleView(const ui::Rect& frame = ui::Rect())
      : ZubIrregularCellBubbleView(frame) {
    setAlpha(0);
  }
};
