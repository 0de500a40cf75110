/*
 * Sizes and draws one entity row of an answer's list. Both jobs start from the same
 * ZubListRowFacts: heightForFacts adds up a height without needing a cell, and compose places the
 * title, subtitles, picture and chevron in the views the constructor built. setEntity joins the
 * two by composing only when the entity or its facts differ from what is shown. The facts it keeps
 * are read again by layoutSubviews, which sets the frames that depend on the final row height. A
 * change to the spacing in compose therefore needs a matching change in heightForFacts.
 */
#include "app/conversation/ZubListCell.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/ZubColors.h"
#include "app/cells/ZubEntityImageText.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubSubTitle.h"
#include "app/models/ZubTitle.h"
#include "ui/Image.h"
#include "ui/ImageLoader.h"

namespace {

using Layout = ZubListRowFacts::Layout;

constexpr double kRowWidth = 304;
constexpr double kImageSide = 41;
// Rows with a picture are at least this high, before any section band is added.
constexpr double kLowestImageRow = 54;
constexpr double kDisclosureX = 271;

std::shared_ptr<ui::Image> listBackground(bool highlighted) {
  auto image = ui::Image::named(highlighted ? "conversation-list-background-highlight"
                                            : "conversation-list-background");
  return image ? image->stretchable(64, 3) : nullptr;
}

std::shared_ptr<ui::Image> bandBackground(bool highlighted) {
  auto image = ui::Image::named(highlighted ? "conversation-list-background-highlight"
                                            : "conversation-list-background");
  return image ? image->resizable({0, 0, 3, 0}) : nullptr;
}

// How a subtitle line of a level looks.
struct SubtitleStyle {
  ui::Color color;
  ui::Color highlightedColor;
  double fontSize;
  double lineHeight;
};

// The line heights must stay equal to the 15 and 21 that heightForFacts adds per subtitle, or rows
// would be cut off or gape.
SubtitleStyle subtitleStyle(int level) {
  if (level == 4) return {ZubColors::zubDarkGreyColor(), ZubColors::zubMidGreyColor(), 12, 15};
  if (level == 3) return {ZubColors::zubBlackColor(), ui::Color::white(), 12, 15};
  return {ZubColors::zubBlueColor(), ui::Color::white(), 15, 21};
}

// A missing image counts as 0 x 0, so the chevron's frame can be built without its art.
ui::Size imageSize(const std::shared_ptr<ui::Image>& image) {
  return image ? image->size() : ui::Size{0, 0};
}

}  // namespace

// Builds every lasting view once; only subtitle views come and go with the entity. The backgrounds
// start with no height because layoutSubviews gives them their real frames.
ZubListCell::ZubListCell() : ui::TableViewCell(kReuseIdentifier) {
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  setClipsToBounds(true);
  contentView()->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);

  auto background = std::make_shared<ui::ImageView>(listBackground(false), listBackground(true));
  background->setFrame(ui::Rect(0, 0, kRowWidth, 0));
  background->setAutoresizingMask(ui::FlexibleHeight);
  setBackgroundView(background);
  auto selected = std::make_shared<ui::ImageView>(listBackground(true), listBackground(true));
  selected->setFrame(ui::Rect(0, 0, kRowWidth, 0));
  selected->setAutoresizingMask(ui::FlexibleHeight);
  setSelectedBackgroundView(selected);

  subviewShadowView_ = std::make_shared<ui::ImageView>(ui::Image::named("subview-shadow"));
  ui::Rect shadow = subviewShadowView_->frame();
  // Moves the shadow 8 to the right, to the x at which layoutSubviews puts the row background.
  subviewShadowView_->setFrame(
      ui::Rect(shadow.x() + 8, shadow.y(), shadow.width(), shadow.height()));
  subviewShadowView_->setHidden(true);
  addSubview(subviewShadowView_);

  sectionTitleBackgroundView_ =
      std::make_shared<ui::ImageView>(bandBackground(false), bandBackground(true));
  // The content view stands at x 10, so -2 here lands on 8, flush with the row background.
  sectionTitleBackgroundView_->setFrame(ui::Rect(-2, 0, kRowWidth, 27));
  sectionTitleBackgroundView_->setClipsToBounds(false);
  contentView()->addSubview(sectionTitleBackgroundView_);

  sectionTitleLabel_ = std::make_shared<ui::Label>(ui::Rect(11, 0, 250, 24));
  sectionTitleLabel_->setFont(ui::Font::boldSystemFont(10));
  sectionTitleLabel_->setTextColor(ZubColors::zubBlackColor());
  sectionTitleLabel_->setBackgroundColor(ui::Color::clear());
  contentView()->addSubview(sectionTitleLabel_);

  sectionTitleDividerView_ =
      std::make_shared<ui::ImageView>(ui::Image::named("conversation-list-background"));
  sectionTitleDividerView_->setFrame(ui::Rect(-2, 0, kRowWidth, 3));
  // Only the top 3 points of the art show, which makes a thin dividing line of it.
  sectionTitleDividerView_->setContentMode(ui::ContentMode::Top);
  sectionTitleDividerView_->setClipsToBounds(true);
  contentView()->addSubview(sectionTitleDividerView_);

  titleLabel_ = std::make_shared<ui::Label>();
  titleLabel_->setFont(ui::Font::systemFont(15));
  titleLabel_->setHighlightedTextColor(ui::Color::white());
  titleLabel_->setBackgroundColor(ui::Color::clear());
  titleLabel_->setLineBreakMode(ui::LineBreakMode::TruncateTail);
  contentView()->addSubview(titleLabel_);

  entityImageView_ = std::make_shared<ui::ImageView>(ui::Rect(0, 0, kImageSide, kImageSide));
  entityImageView_->setBackgroundColor(ZubColors::zubLightGreyColor());
  entityImageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  entityImageView_->setClipsToBounds(true);
  contentView()->addSubview(entityImageView_);

  disclosureImageView_ = std::make_shared<ui::ImageView>(
      ui::Image::named("chevron-inverse.png"), ui::Image::named("chevron-inverse-highlight"));
  ui::Size chevron = imageSize(disclosureImageView_->image());
  disclosureImageView_->setFrame(ui::Rect(kDisclosureX, 0, chevron.width, chevron.height));
  contentView()->addSubview(disclosureImageView_);
}

// Clearing the entity cancels a picture load still running for this cell's image view.
ZubListCell::~ZubListCell() { setEntity(nullptr); }

// Adds padding, title and subtitles, then applies the picture minimum, then the band. A one-line
// title with one small subtitle gives 13 + 18 + 15 = 46 without a picture and is raised to 54 with
// one. The band comes last so that it adds to the minimum instead of being absorbed by it.
double ZubListCell::heightForFacts(const ZubListRowFacts& facts) {
  // A row joined to a card loses 3, the same 3 that compose takes off the title's top.
  double height = facts.joinedToCard ? 10 : 13;
  if (facts.layout == Layout::NoImage) {
    height += facts.titleLines == 2 ? 42 : 18;
  } else {
    height += 18;
  }
  for (const auto& subtitle : facts.subtitles) {
    height += ZubListRowFacts::isSmallLevel(subtitle.level) ? 15 : 21;
  }
  if (facts.layout != Layout::NoImage) height = std::max(height, kLowestImageRow);
  if (facts.startsSection) height += kSectionBandHeight;
  return height;
}

double ZubListCell::cellHeightForEntity(ZubAnswerEntity& entity) {
  return heightForFacts(ZubListRowFacts::of(entity));
}

std::optional<std::string> ZubListCell::titleLabelTextForEntity(ZubBaseEntity& entity) {
  std::shared_ptr<ZubTitle> title = entity.title();
  if (!title) return std::nullopt;
  return title->text();
}

// The match is exact and case-sensitive, which is why some hints are listed with both a space and
// a hyphen. No hint, or one not in the table, gives the generic picture.
std::string ZubListCell::placeholderImageNameForDisplayHint(
    const std::optional<std::string>& hint) {
  static const std::pair<const char*, const char*> kPlaceholders[] = {
      {"cashpoint", "atm_list"},
      {"bar", "bar_list"},
      {"pub", "bar_list"},
      {"book", "book_list"},
      {"business", "business_list"},
      {"cafe", "cafe_list"},
      {"parking area", "car_park_list"},
      {"parking-area", "car_park_list"},
      {"cinema", "cinema_list"},
      {"organised event", "event_list"},
      {"movie", "movie_list"},
      {"album", "music_album_list"},
      {"track work", "music_track_list"},
      {"track-work", "music_track_list"},
      {"human-being", "person_list"},
      {"human being", "person_list"},
      {"filling station", "petrol_station_list"},
      {"filling-station", "petrol_station_list"},
      {"recipe", "recipe_list"},
      {"restaurant", "restaurant_list"},
      {"retail outlet", "shopping_list"},
      {"retail-outlet", "shopping_list"},
      {"public lavatory", "toilet_list"},
      {"arts or culture venue", "venue_list"},
      {"wine 5", "wine_list"},
  };
  if (hint) {
    for (const auto& [name, image] : kPlaceholders) {
      if (*hint == name) return image;
    }
  }
  return "generic_list";
}

// The entity must already be owned by a shared_ptr, since shared_from_this needs an owner to
// share.
void ZubListCell::setEntity(ZubAnswerEntity& entity) {
  setEntity(std::dynamic_pointer_cast<ZubAnswerEntity>(entity.shared_from_this()));
}

// A null entity empties the cell: subtitle views go, the picture load is cancelled and the kept
// facts are dropped, so the next entity is composed in full.
void ZubListCell::setEntity(std::shared_ptr<ZubAnswerEntity> entity) {
  if (!entity) {
    removeSubtitleViews();
    if (entityImageView_) ui::ImageLoader::shared()->cancelImageLoad(*entityImageView_);
    entity_.reset();
    shownFacts_.reset();
    return;
  }
  ZubListRowFacts facts = ZubListRowFacts::of(*entity);
  // Comparing the facts as well as the pointer lets an entity that changed in place be drawn
  // again, while an unchanged one keeps its views.
  if (entity == entity_ && shownFacts_ == facts) return;
  // compose only adds subtitle views, so the old ones must go first or they would pile up.
  removeSubtitleViews();
  entity_ = std::move(entity);
  shownFacts_ = facts;
  compose(*entity_, facts);
}

void ZubListCell::removeSubtitleViews() {
  // Works on a copy of the list, because removing a view changes the content view's own list
  // during the loop.
  std::vector<std::shared_ptr<ui::View>> subviews = contentView()->subviews();
  for (const auto& view : subviews) {
    if (view->tag() == kSubtitleTag) view->removeFromSuperview();
  }
}

// Places everything from the top down in content view coordinates. A plain row with a one-line
// title and one level 4 subtitle has its title at 6 and the subtitle at 27, and ends with y at 42.
void ZubListCell::compose(ZubAnswerEntity& entity, const ZubListRowFacts& facts) {
  double top = 6;
  double imageOffset = 0;
  sectionTitleLabel_->setHidden(!facts.startsSection);
  sectionTitleBackgroundView_->setHidden(!facts.startsSection);
  sectionTitleDividerView_->setHidden(!facts.startsSection || facts.joinedToCard);
  if (facts.startsSection) {
    sectionTitleLabel_->setText(facts.bucket);
    top = 30;
    imageOffset = 12;
  }

  // A left picture covers 11 to 52, so the title starts at 63, leaving a gap of 11.
  double x = facts.layout == Layout::ImageLeft ? 63 : 11;
  double width = facts.titleWidth();
  double height = facts.titleLines == 2 ? 44 : 22;
  if (facts.joinedToCard) top -= 3;
  titleLabel_->setFrame(ui::Rect(x, top, width, height));
  titleLabel_->setText(facts.titleText.value_or(""));
  titleLabel_->setNumberOfLines(facts.titleLines);
  titleLabel_->setTextColor(facts.titleIsLink ? ZubColors::zubBlueColor()
                                              : ZubColors::zubBlackColor());
  setAccessibilityLabel(facts.titleText.value_or(""));

  double y = top + (facts.titleLines == 2 ? 43 : 21);
  for (const auto& subtitle : entity.subtitles()) {
    // A null subtitle, or one that yields no view, takes no line: y stays where it is for the next
    // one.
    if (!subtitle) continue;
    SubtitleStyle style = subtitleStyle(subtitle->levelValue());
    auto view =
        subtitle->viewWithColor(style.color, style.highlightedColor, ui::Color::clear(),
                                style.fontSize, style.lineHeight, 1, width, ui::Point{x, y}, true);
    if (!view) continue;
    // The tag is how removeSubtitleViews later tells these views from the lasting ones.
    view->setTag(kSubtitleTag);
    contentView()->addSubview(view);
    y += style.lineHeight;
  }

  double bottom = std::max(y, kLowestImageRow);
  if (facts.layout == Layout::NoImage) {
    entityImageView_->setHidden(true);
    // A reused cell may still be loading the picture of its previous entity.
    ui::ImageLoader::shared()->cancelImageLoad(*entityImageView_);
  } else {
    entityImageView_->setHidden(false);
    // Centres the picture roughly on the text. With y at 42, bottom is 54 and the picture's top is
    // 51 / 2 - 17 = 8.5; under a band the same row has y at 66, giving 63 / 2 - 17 + 12 = 26.5.
    entityImageView_->setFrame(ui::Rect(facts.layout == Layout::ImageRight ? 223 : 11,
                                        (bottom - 3) / 2 - 17 + imageOffset, kImageSide,
                                        kImageSide));
    setImageForEntity(entity);
  }

  if (!facts.hasDisclosure) {
    disclosureImageView_->setHidden(true);
  } else {
    disclosureImageView_->setHidden(false);
    ui::Rect frame = disclosureImageView_->frame();
    // This vertical place holds only until the next layout pass, where layoutSubviews centres the
    // chevron by the real row height; x is kept.
    double provisional = !facts.bucket.empty()
                             ? (std::max(y - kSectionBandHeight, kLowestImageRow) - 3) / 2 + 16
                             : (std::max(y, kLowestImageRow) - 3) / 2 - 8;
    disclosureImageView_->setFrame(ui::Rect(frame.x(), provisional, frame.width(), frame.height()));
  }
  // The band and card joint may have changed while the bounds did not, so the backgrounds, shadow
  // and chevron need a new pass.
  setNeedsLayout();
}

void ZubListCell::setImageForEntity(ZubAnswerEntity& entity) {
  auto placeholder = ui::Image::named(placeholderImageNameForDisplayHint(entity.displayHint()));
  ZubEntityImageText::show(entity.imageURL(), entityImageView_, placeholder);
}

// The ring lies 2 inside the bubble on both sides: the bubble spans 8 to 312, the ring 10 to 310.
ui::Rect ZubListCell::focusRingRect() const {
  constexpr double kBubbleX = 8, kInside = 2;
  return ui::Rect(kBubbleX + kInside, 0, kRowWidth - 2 * kInside, bounds().height());
}

void ZubListCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  double height = bounds().height();
  contentView()->setFrame(
      ui::Rect(10, 0, kRowWidth, std::max(0.0, contentView()->frame().height())));
  // Without an entity there are no facts, and the row is laid out with no band and no joint.
  double band = shownFacts_ && shownFacts_->startsSection ? kSectionBandHeight : 0;
  bool joined = shownFacts_ && shownFacts_->joinedToCard;
  // The background starts below the band. A joined one starts 3 higher and is 3 taller, so its
  // bottom edge stays put: at height 54 without a band it runs from -3 to 54, and the cell's
  // clipping cuts off the part above 0.
  ui::Rect background = joined ? ui::Rect(8, band - 3, kRowWidth, height + 3 - band)
                               : ui::Rect(8, band, kRowWidth, height - band);
  // A cell lower than its band would otherwise get a negative height.
  background.size.height = std::max(0.0, background.size.height);
  if (backgroundView()) backgroundView()->setFrame(background);
  if (selectedBackgroundView()) selectedBackgroundView()->setFrame(background);
  subviewShadowView_->setHidden(!joined);
  // Halfway between the band's lower edge and the row's bottom, so the chevron is centred on the
  // entity's part of the row.
  disclosureImageView_->setCenter(
      ui::Point{disclosureImageView_->center().x, height / 2 + band / 2});
}
