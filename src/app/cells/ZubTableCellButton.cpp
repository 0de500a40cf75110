/*
 * Filters the button's highlight and selection by its row's state, then hands accepted changes to
 * the direct subviews. A change that arrives while the row shows its own state is dropped whole:
 * neither the button nor its subviews take it, and it is not kept for later.
 */
#include "app/cells/ZubTableCellButton.h"

#include "ui/ImageView.h"
#include "ui/Label.h"

bool ZubTableCellButton::rowShowsState() const {
  auto cell = tableCell();
  return cell && (cell->isHighlighted() || cell->isSelected());
}

void ZubTableCellButton::setHighlighted(bool highlighted) {
  if (rowShowsState()) return;
  ui::Button::setHighlighted(highlighted);
  // A copy: a subview's setter may change the list.
  auto children = subviews();
  for (const auto& child : children) {
    // Controls are tried first and each child takes one branch. A ZubTableCellImageView lands in
    // the image branch, where its own override asks its parent button about the row again.
    if (auto* control = dynamic_cast<ui::Control*>(child.get())) {
      control->setHighlighted(highlighted);
    } else if (auto* image = dynamic_cast<ui::ImageView*>(child.get())) {
      image->setHighlighted(highlighted);
    } else if (auto* label = dynamic_cast<ui::Label*>(child.get())) {
      label->setHighlighted(highlighted);
    }
  }
}

void ZubTableCellButton::setSelected(bool selected) {
  if (rowShowsState()) return;
  ui::Button::setSelected(selected);
  auto children = subviews();
  for (const auto& child : children) {
    // Selection goes to controls only; image views and labels are left as they are.
    if (auto* control = dynamic_cast<ui::Control*>(child.get())) control->setSelected(selected);
  }
}

bool ZubTableCellButton::showRowHighlight(bool highlighted) {
  (void)highlighted;
  return false;
}
