/*
 * Asks the parent button about its row before taking a highlight, so image and button follow one
 * rule.
 */
#include "app/cells/ZubTableCellImageView.h"

void ZubTableCellImageView::setHighlighted(bool highlighted) {
  auto button = parentCellButton();
  if (button && button->rowShowsState()) return;
  ui::ImageView::setHighlighted(highlighted);
}

bool ZubTableCellImageView::showRowHighlight(bool highlighted) {
  (void)highlighted;
  return false;
}
