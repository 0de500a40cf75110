#pragma once

#include <memory>

#include "ui/Button.h"
#include "ui/TableViewCell.h"

// A button inside a table row that keeps its look apart from the row's: while the row is
// highlighted or selected the button ignores changes of its own highlight and selection, and
// otherwise it passes them on to its direct subviews (so a chevron inside lights up with the
// button, not with the row). The row never passes its own highlight into the button. Without a
// row (never set, or gone) it behaves as a plain button whose highlight and selection also reach
// its subviews. The row is a weak reference, set by whoever puts the button into it.
// Main loop only.
//
//   auto button = std::make_shared<ZubTableCellButton>(ui::Rect(8, 4, 304, 36));
//   button->setTableCell(cell);
//   cell->contentView()->addSubview(button);
class ZubTableCellButton : public ui::Button {
 public:
  using ui::Button::Button;

  std::shared_ptr<ui::TableViewCell> tableCell() const { return tableCell_.lock(); }
  void setTableCell(std::weak_ptr<ui::TableViewCell> cell) { tableCell_ = std::move(cell); }

  // True while the button's row is highlighted or selected.
  bool rowShowsState() const;

  void setHighlighted(bool highlighted) override;
  void setSelected(bool selected) override;
  bool showRowHighlight(bool highlighted) override;

 private:
  std::weak_ptr<ui::TableViewCell> tableCell_;
};
