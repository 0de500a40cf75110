#pragma once

#include <memory>

#include "app/cells/ZubTableCellButton.h"
#include "ui/ImageView.h"

// An image inside a ZubTableCellButton (a chevron) that lights up with the button, not with the
// button's row: while that row is highlighted or selected it ignores changes of its highlight.
// Without a parent button, or when the button has no row, it always takes them. The parent
// button is a weak reference, set by whoever builds the button. Main loop only.
class ZubTableCellImageView : public ui::ImageView {
 public:
  using ui::ImageView::ImageView;

  std::shared_ptr<ZubTableCellButton> parentCellButton() const { return parentCellButton_.lock(); }
  void setParentCellButton(std::weak_ptr<ZubTableCellButton> button) {
    parentCellButton_ = std::move(button);
  }

  void setHighlighted(bool highlighted) override;
  bool showRowHighlight(bool highlighted) override;

 private:
  std::weak_ptr<ZubTableCellButton> parentCellButton_;
};
