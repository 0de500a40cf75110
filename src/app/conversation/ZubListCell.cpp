#include "app/conversation/ZubListCell.h"

#include "app/models/ZubBaseEntity.h"
#include "app/models/ZubTitle.h"
#include "ui/Image.h"

namespace {
constexpr double kRowHeight = 44;
}  // namespace

ZubListCell::ZubListCell() : ui::TableViewCell(kReuseIdentifier) {
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  setBackgroundColor(ui::Color::white());
  background_ = std::make_shared<ui::ImageView>(
      ui::Image::named("conversation-list-background")->resizable({3, 2, 3, 2}));
  titleLabel_ = std::make_shared<ui::Label>();
  titleLabel_->setFont(ui::Font::systemFont(15));
  titleLabel_->setTextColor(ui::Color::rgb255(0x44, 0x44, 0x45));
  titleLabel_->setBackgroundColor(ui::Color::clear());
  titleLabel_->setLineBreakMode(ui::LineBreakMode::TruncateTail);
  auto chevron = ui::Image::named("chevron-minimal");
  chevron_ = std::make_shared<ui::ImageView>(chevron);
  ui::Size size = chevron ? chevron->size() : ui::Size{0, 0};
  chevron_->setFrame(
      ui::Rect(296 - size.width, (kRowHeight - size.height) / 2, size.width, size.height));
  contentView()->addSubview(background_);
  contentView()->addSubview(titleLabel_);
  contentView()->addSubview(chevron_);
}

double ZubListCell::cellHeightForEntity(ZubBaseEntity& entity) {
  (void)entity;
  return kRowHeight;
}

std::string ZubListCell::titleOfEntity(ZubBaseEntity& entity) {
  std::shared_ptr<ZubTitle> title = entity.title();
  return title ? title->text().value_or("") : std::string();
}

void ZubListCell::setEntity(ZubBaseEntity& entity) {
  titleLabel_->setText(titleOfEntity(entity));
  setAccessibilityLabel(titleLabel_->text());
}

void ZubListCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  double height = bounds().height();
  background_->setFrame(ui::Rect(8, 0, 304, height));
  titleLabel_->setFrame(ui::Rect(22, 0, 260, height));
  ui::Size size = chevron_->image() ? chevron_->image()->size() : ui::Size{0, 0};
  chevron_->setFrame(
      ui::Rect(296 - size.width, (height - size.height) / 2, size.width, size.height));
}
