/*
 * Draws one table row whose views are built once in the constructor and then filled by setRow and
 * setIsFirst each time the cell is used. Touch state arrives through setHighlighted, which passes
 * it on to the card, icon and chevron and recolours the title. Frames are fixed numbers for a
 * 320-point row, put back on each layout pass.
 */
#include "app/about/ZubAboutTableViewCell.h"

#include "app/ZubColors.h"
#include "ui/Font.h"
#include "ui/Image.h"

namespace {

// How far the card picture of the first row starts above the row: its 1-point hairline, and the
// point that a drawing at a fractional scale smears it into.
constexpr double kHairlineLift = 2;

// A picture that is not found gives null, so the image view is still made, only without a picture.
std::shared_ptr<ui::Image> card(const char* name) {
  auto image = ui::Image::named(name);
  return image ? image->stretchable(64, 3) : nullptr;
}

}  // namespace

ZubAboutTableViewCell::ZubAboutTableViewCell() : ui::TableViewCell(kReuseIdentifier) {
  setClipsToBounds(true);
  contentView()->setClipsToBounds(true);
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);

  cardView_ = std::make_shared<ui::ImageView>(card("conversation-list-background"),
                                              card("conversation-list-background-highlight"));
  cardView_->setFrame(ui::Rect(8, 0, 304, 44));
  cardView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  // Index 0 puts the card behind the cell's other views, so the title and icon are drawn over it.
  insertSubview(cardView_, 0);

  iconView_ = std::make_shared<ui::ImageView>(ui::Rect(10, 5, 33, 33));
  contentView()->addSubview(iconView_);
  textLabel_ = std::make_shared<ui::Label>(ui::Rect(48, 14, 235, 18));
  textLabel_->setTextColor(ZubColors::zubBlueColor());
  textLabel_->setFont(ui::Font::systemFont(15));
  textLabel_->setBackgroundColor(ui::Color());
  contentView()->addSubview(textLabel_);

  chevronView_ = std::make_shared<ui::ImageView>(ui::Image::named("chevron-inverse"),
                                                 ui::Image::named("chevron-inverse-highlight"));
  chevronView_->setFrame(ui::Rect(286, 11, 22, 22));
  setAccessoryView(chevronView_);
}

void ZubAboutTableViewCell::setRow(const std::string& title, const std::string& icon) {
  textLabel_->setText(title);
  setAccessibilityLabel(title);
  // An empty name returns before the pictures are touched, so a reused cell keeps the ones it had.
  if (icon.empty()) return;
  iconView_->setImage(ui::Image::named("grey-" + icon));
  iconView_->setHighlightedImage(ui::Image::named("blue-" + icon));
}

void ZubAboutTableViewCell::setIsFirst(bool first) {
  // The card picture starts with its hairline: lifted above the row, the row's clip cuts it off.
  double lift = first ? kHairlineLift : 0;
  // The height grows by the same lift, so the bottom edge stays put: a first row 44 high gets a
  // card from -2 to 44, 46 points tall.
  cardView_->setFrame(ui::Rect(8, -lift, 304, bounds().height() + lift));
}

void ZubAboutTableViewCell::setHighlighted(bool highlighted, bool animated) {
  ui::TableViewCell::setHighlighted(highlighted, animated);
  cardView_->setHighlighted(highlighted);
  iconView_->setHighlighted(highlighted);
  chevronView_->setHighlighted(highlighted);
  textLabel_->setTextColor(highlighted ? ui::Color::white() : ui::Color(ZubColors::zubBlueColor()));
}

void ZubAboutTableViewCell::layoutSubviews() {
  // The base class lays out first, so the frames set below have the last word.
  ui::TableViewCell::layoutSubviews();
  textLabel_->setFrame(ui::Rect(48, 14, 235, 18));
  iconView_->setFrame(ui::Rect(10, 5, 33, 33));
  chevronView_->setFrame(ui::Rect(286, 11, 22, 22));
}
