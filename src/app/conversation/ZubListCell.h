#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/conversation/ZubListRowFacts.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"

class ZubAnswerEntity;
class ZubBaseEntity;

// A row of an answer's entity list inside the answer's bubble: an optional section band naming
// the group the row starts, the entity's title (one or two lines), one line per subtitle, a
// 41-point image on the left or the right (or none) and a chevron when the title links. The first
// row under an answer card is drawn joined to the card. The row's subviews are made once; per
// entity only the subtitle views (tagged kSubtitleTag) are made anew. Main loop only.
//
//   auto cell = std::dynamic_pointer_cast<ZubListCell>(table.dequeueReusableCellWithIdentifier(
//       ZubListCell::kReuseIdentifier));
//   if (!cell) cell = std::make_shared<ZubListCell>();
//   cell->setEntity(entity);  // the table's row height is cellHeightForEntity(*entity)
class ZubListCell : public ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "AnswerListCell";
  static constexpr long kSubtitleTag = 40;
  static constexpr double kSectionBandHeight = 24;

  ZubListCell();
  ~ZubListCell() override;

  // The height of the row that shows `entity`, from the entity alone (no row is made).
  static double cellHeightForEntity(ZubAnswerEntity& entity);
  // The title's text; nothing when the entity has no title.
  static std::optional<std::string> titleLabelTextForEntity(ZubBaseEntity& entity);
  // The image shown while an entity's picture loads, or when it has none, by its display hint
  // ("generic_list" for no hint or an unknown one).
  static std::string placeholderImageNameForDisplayHint(const std::optional<std::string>& hint);

  const std::shared_ptr<ZubAnswerEntity>& entity() const { return entity_; }
  // Composes the row for `entity`. Showing the entity already shown does nothing unless what the
  // row shows of it has changed since (the record was updated in place). nullptr empties the row.
  void setEntity(std::shared_ptr<ZubAnswerEntity> entity);
  void setEntity(ZubAnswerEntity& entity);
  // Puts the entity's picture, or its placeholder, into entityImageView().
  void setImageForEntity(ZubAnswerEntity& entity);

  const std::shared_ptr<ui::ImageView>& subviewShadowView() const { return subviewShadowView_; }
  const std::shared_ptr<ui::ImageView>& sectionTitleBackgroundView() const {
    return sectionTitleBackgroundView_;
  }
  const std::shared_ptr<ui::ImageView>& sectionTitleDividerView() const {
    return sectionTitleDividerView_;
  }
  const std::shared_ptr<ui::ImageView>& entityImageView() const { return entityImageView_; }
  const std::shared_ptr<ui::ImageView>& disclosureImageView() const { return disclosureImageView_; }
  const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ui::Label>& sectionTitleLabel() const { return sectionTitleLabel_; }

  // The row is a band across the middle of the answer's bubble: the focus ring stays inside the
  // bubble, 2 points in from its sides, rather than crossing them.
  ui::Rect focusRingRect() const override;

  void layoutSubviews() override;

 private:
  static double heightForFacts(const ZubListRowFacts& facts);
  void compose(ZubAnswerEntity& entity, const ZubListRowFacts& facts);
  void removeSubtitleViews();

  std::shared_ptr<ZubAnswerEntity> entity_;
  // What the row was composed from, to tell an updated record from the one already shown.
  std::optional<ZubListRowFacts> shownFacts_;
  std::shared_ptr<ui::ImageView> subviewShadowView_;
  std::shared_ptr<ui::ImageView> sectionTitleBackgroundView_;
  std::shared_ptr<ui::ImageView> sectionTitleDividerView_;
  std::shared_ptr<ui::ImageView> entityImageView_;
  std::shared_ptr<ui::ImageView> disclosureImageView_;
  std::shared_ptr<ui::Label> titleLabel_;
  std::shared_ptr<ui::Label> sectionTitleLabel_;
};
