#pragma once

#include <memory>
#include <string>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"

class ZubBaseEntity;

// A row of an answer's entity list inside the answer's bubble: the entity's title on a list
// background with a separator line at its top. Main loop only.
class ZubListCell : public ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "AnswerListCell";

  ZubListCell();

  static double cellHeightForEntity(ZubBaseEntity& entity);
  // The entity's title text; empty when it has none.
  static std::string titleOfEntity(ZubBaseEntity& entity);

  void setEntity(ZubBaseEntity& entity);
  const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }

  void layoutSubviews() override;

 private:
  std::shared_ptr<ui::ImageView> background_;
  std::shared_ptr<ui::ImageView> chevron_;
  std::shared_ptr<ui::Label> titleLabel_;
};
