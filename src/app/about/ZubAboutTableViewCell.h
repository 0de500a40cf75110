#pragma once

#include <memory>
#include <string>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"

// One row of the about screen: a blue title beside a grey icon (blue while highlighted) and a
// chevron, on a card background that lights up while the row is touched. Main loop only.
class ZubAboutTableViewCell : public ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "Cell";

  ZubAboutTableViewCell();

  const std::shared_ptr<ui::Label>& textLabel() const { return textLabel_; }
  const std::shared_ptr<ui::ImageView>& iconView() const { return iconView_; }
  const std::shared_ptr<ui::ImageView>& cardView() const { return cardView_; }
  // The row's title, and its icon's base name ("zub": "grey-zub", highlighted "blue-zub").
  void setRow(const std::string& title, const std::string& icon);
  // The card's hairline parts a row from the one above it; the first row, under the card's top
  // edge, shows none.
  void setIsFirst(bool first);

  void setHighlighted(bool highlighted, bool animated = false) override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<ui::ImageView> cardView_;
  std::shared_ptr<ui::Label> textLabel_;
  std::shared_ptr<ui::ImageView> iconView_;
  std::shared_ptr<ui::ImageView> chevronView_;
};
