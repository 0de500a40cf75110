/*
 * Computes the heights of an answer's header and footer rows and adds the views that fill them.
 * The two are separate passes over the same answer: headerHeight goes with addHeaderParts, and
 * footerHeight with addFooterParts and addSearchButton, so a condition or gap changed in one has
 * to change in the other. The widget type, template name, entity count and coordinates decide
 * which parts appear. Nothing is remembered between calls, and taps are passed on through the
 * caller's actions.
 */
#include "app/conversation/ZubConversationRowLayout.h"

#include <algorithm>
#include <vector>

#include "app/ZubColors.h"
#include "app/cells/ZubTableCellButton.h"
#include "app/cells/ZubTableCellImageView.h"
#include "app/conversation/ZubConversationAnswerFooterCell.h"
#include "app/conversation/ZubConversationByTheWayButton.h"
#include "app/conversation/ZubConversationModel.h"
#include "app/conversation/ZubConversationSubview.h"
#include "app/models/ZubAnswerEntity.h"
#include "platform/StringTable.h"
#include "ui/Image.h"
#include "ui/ImageLoader.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"
#include "ui/TextMeasurer.h"

namespace {

// The image grid: rows of 4 buttons of 60 points, 74 apart across and 68 down, at most 12.
constexpr size_t kImagesPerRow = 4;
constexpr size_t kMaximumImages = 12;
constexpr double kImageSize = 60;
// Leaves 14 points between columns, so a full row is 3 * 74 + 60 = 282 wide.
constexpr double kImageColumnStep = 74;
constexpr double kImageRowStep = 68;
// The map button of a located answer, and the room it takes.
constexpr double kMapButtonX = 229;
constexpr double kMapButtonWidth = 63;
constexpr double kMapButtonHeight = 44;
// The button's 44 points and 9 more.
constexpr double kMapRoom = 53;
// The card's gap above it.
constexpr double kCardGap = 9;
// Extra buttons.
constexpr double kExtraButtonWidth = 304;
constexpr double kExtraButtonHeight = 51;
// From its left edge at 11 the title reaches 266, just short of the chevron at 271.
constexpr double kExtraTitleWidth = 255;

// The height an image list reserves for `count` images: one row of 68 more than whole rows
// of 4, and three rows from 8 images on (no more than 12 are shown).
double imageGridHeight(size_t count) {
  // 3 images give 68, 4 to 7 give 136, and 8 or more give 204. Without this limit 12 images would
  // reserve 4 rows, one more than they can fill.
  if (count >= 8) return 3 * kImageRowStep;
  return kImageRowStep * static_cast<double>(count / kImagesPerRow) + kImageRowStep;
}

ui::Control::Action asControlAction(ZubConversationRowLayout::Action action) {
  // The control keeps its own copy of the action, so the caller's may go away; an empty action
  // makes the tap do nothing.
  return [action = std::move(action)](ui::Control& control, const ui::Event*) {
    if (action) action(control);
  };
}

}  // namespace

// Has to agree with ZubConversationSubview::forWidget. For a type listed here but unknown there,
// the header would reserve the card's gap and show no card.
bool ZubConversationRowLayout::hasCard(ZubWidgetType widget) {
  return widget == ZubWidgetTime || widget == ZubWidgetPerson || widget == ZubWidgetLocal;
}

bool ZubConversationRowLayout::isLocated(ZubAnswer& answer) {
  for (const auto& entity : answer.answerEntities()) {
    // One entity with both coordinates is enough; a latitude alone does not count.
    if (entity && entity->latitude() && entity->longitude()) return true;
  }
  return false;
}

bool ZubConversationRowLayout::offersWebSearch(ZubAnswer& answer) {
  // A missing template counts as an empty name, which matches neither.
  std::string templateName = answer.template_().value_or("");
  return templateName == "not-understood" || templateName == "understood";
}

// This count sets both the footer's height and the background art of the search button. Two
// by-the-way items and a search button make 3.
size_t ZubConversationRowLayout::extraCountForAnswer(ZubAnswer& answer) {
  return answer.byTheWaysSet().count() + (offersWebSearch(answer) ? 1 : 0);
}

std::string ZubConversationRowLayout::searchTitleForInputText(const std::string& inputText) {
  // The label is the only format: the question goes in its placeholder as it is, and is never
  // read as a format itself.
  std::string label = platform::StringTable::localizedString("BING_SEARCH_LABEL");
  // The label "Find %@ online" and the question "red 100%" give "Find red 100% online". The 2
  // skips the placeholder's own characters; only the first placeholder is replaced, and a label
  // without one is shown as it is.
  size_t placeholder = label.find("%@");
  if (placeholder == std::string::npos) return label;
  return label.substr(0, placeholder) + inputText + label.substr(placeholder + 2);
}

std::shared_ptr<ui::View> ZubConversationRowLayout::cardViewForAnswer(ZubAnswer& answer) {
  // A widget without a card gives null here and a height of 0 below, so callers need not ask
  // hasCard first.
  std::optional<ZubConversationSubview> card = ZubConversationSubview::forWidget(answer.widget());
  return card ? card->viewForAnswer(answer) : nullptr;
}

double ZubConversationRowLayout::cardHeightForAnswer(ZubAnswer& answer) {
  std::optional<ZubConversationSubview> card = ZubConversationSubview::forWidget(answer.widget());
  return card ? card->height() : 0;
}

double ZubConversationRowLayout::headerHeight(ZubAnswer& answer, double textHeight) {
  double height = textHeight + kTextTop;
  // A card ends the sum here: no room is added for the map, which addHeaderParts shows only when
  // there is no card.
  if (hasCard(answer.widget())) return height + kCardGap + cardHeightForAnswer(answer);
  size_t entities = answer.answerEntitiesSet().count();
  std::string templateName = answer.template_().value_or("");
  if (templateName == "image-list") {
    // Takes the full entity count, as addHeaderParts does when it moves past the grid, so both
    // arrive at the same height.
    height += imageGridHeight(entities);
  } else if (entities >= 2 && templateName == "answer") {
    height += kPartGap;
  }
  if (isLocated(answer)) height += kMapRoom;
  return height;
}

// Without extras a plain answer gets 14 and a time or person card 20 + 8 = 28. Two extras under a
// local answer with a list long enough for the toggle give two button heights plus 20 + 2 + 16.
double ZubConversationRowLayout::footerHeight(ZubAnswer& answer, bool offersFeedback) {
  size_t extras = extraCountForAnswer(answer);
  ZubWidgetType widget = answer.widget();
  bool cardFooter = widget == ZubWidgetTime || widget == ZubWidgetPerson;
  double height = static_cast<double>(extras) * ZubConversationByTheWayButton::byTheWayHeight();
  // The same two cases in which addFooterParts marks the cell as a card's footer or adds the
  // toggle.
  if (cardFooter ||
      (widget == ZubWidgetLocal && answer.answerEntitiesSet().count() > kCollapsedListItems)) {
    height += 20;
  }
  if (ZubConversationModel::hasListItemsForAnswer(answer)) height += 2;
  if (extras > 0) {
    height += 16;
  } else {
    height += cardFooter ? 8 : 14;
  }
  height = std::max(height, 14.0);
  // Added after the minimum is applied, so the feedback buttons get their room on top of it.
  if (offersFeedback) height += ZubConversationAnswerFooterCell::kFeedbackRoom;
  return height;
}

void ZubConversationRowLayout::addHeaderParts(const std::shared_ptr<ui::TableViewCell>& cell,
                                              ZubAnswer& answer, double y, ui::ImageLoader& loader,
                                              const Action& onImage, const Action& onMap) {
  const auto& content = cell->contentView();
  if (answer.template_().value_or("") == "image-list") {
    auto entities = answer.answerEntities();
    auto placeholder = ui::Image::named("generic_detail");
    for (size_t i = 0; i < entities.size() && i < kMaximumImages; ++i) {
      // Image 5 falls in column 1 of row 1: 74 points right of the first and 68 below it.
      auto button = std::make_shared<ZubTableCellButton>(ui::Rect(
          static_cast<double>(i % kImagesPerRow) * kImageColumnStep + kTextLeft,
          y + static_cast<double>(i / kImagesPerRow) * kImageRowStep, kImageSize, kImageSize));
      button->setTableCell(cell);
      button->setBackgroundColor(ui::Color(ZubColors::zubLightGreyColor()));
      button->setContentMode(ui::ContentMode::ScaleAspectFit);
      button->imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
      button->setClipsToBounds(true);
      // The tag is the entity's index in the answer's list. The action receives only the control,
      // so this is how it can tell which image was tapped.
      button->setTag(static_cast<long>(i));
      button->addTarget(asControlAction(onImage), ui::ControlEventTouchUpInside);
      // A null entity or one without a URL still takes its place with the placeholder, which keeps
      // the positions and tags in step with the entities.
      std::string url = entities[i] ? entities[i]->imageURL().value_or("") : "";
      if (url.empty()) {
        button->setImage(placeholder, ui::ControlStateNormal);
      } else {
        loader.setImageWithURL(std::static_pointer_cast<ui::Button>(button), url, placeholder);
      }
      content->addSubview(button);
    }
    // Moves by the reserved height, not by the rows drawn, so that what follows lies where
    // headerHeight left room for it.
    y += imageGridHeight(entities.size());
  }

  if (hasCard(answer.widget())) {
    if (auto card = cardViewForAnswer(answer)) {
      ui::Rect cardFrame = card->frame();
      // The offset is added to the card's own position, so the card must arrive at its starting
      // place: one still standing where an earlier answer put it would move further down each
      // time.
      card->setFrame(ui::Rect(cardFrame.x() + 1, cardFrame.y() + y + kPartGap, cardFrame.width(),
                              cardFrame.height()));
      content->addSubview(card);
    }
  } else if (isLocated(answer)) {
    auto map = std::make_shared<ZubTableCellButton>(
        ui::Rect(kMapButtonX, y + kPartGap, kMapButtonWidth, kMapButtonHeight));
    map->setTableCell(cell);
    map->setBackgroundImage(ui::Image::named("map"), ui::ControlStateNormal);
    map->setBackgroundImage(ui::Image::named("map-highlight"), ui::ControlStateHighlighted);
    map->addTarget(asControlAction(onMap), ui::ControlEventTouchUpInside);
    content->addSubview(map);
  }
}

// The returned offset is 5 for a plain footer and 7 below a list, with 4 more for a time or person
// card, up to 11.
double ZubConversationRowLayout::addFooterParts(
    const std::shared_ptr<ZubConversationAnswerFooterCell>& cell, ZubAnswer& answer,
    const Action& onToggle) {
  const auto& content = cell->contentView();
  double baseY = 5;
  if (ZubConversationModel::hasListItemsForAnswer(answer)) {
    auto background =
        std::make_shared<ui::ImageView>(ui::Image::named("conversation-list-background"));
    ui::Rect frame = background->frame();
    background->setFrame(ui::Rect(frame.x(), 0, frame.width(), frame.height()));
    // Index 0 puts the background behind everything the cell already holds.
    content->insertSubview(background, 0);
    baseY = 7;
  }
  ZubWidgetType widget = answer.widget();
  if (widget == ZubWidgetTime || widget == ZubWidgetPerson) {
    cell->setIsSubviewFooter(true);
    baseY += 4;
  } else {
    // Set in both branches, so that a cell used before for a card does not keep the flag.
    cell->setIsSubviewFooter(false);
    if (widget == ZubWidgetLocal && answer.answerEntitiesSet().count() > kCollapsedListItems) {
      auto toggle = makeExpandToggle(answer);
      toggle->setTableCell(cell);
      toggle->addTarget(asControlAction(onToggle), ui::ControlEventTouchUpInside);
      content->addSubview(toggle);
    }
  }
  return baseY;
}

void ZubConversationRowLayout::addSearchButton(const std::shared_ptr<ui::TableViewCell>& cell,
                                               ZubAnswer& answer, double y,
                                               const Action& onSearch) {
  if (!offersWebSearch(answer)) return;
  // Position 0 makes this the top of the stack. The total includes the by-the-way items, so the
  // art for a lone button is used only when there are none.
  auto search = makeExtraButton(0, extraCountForAnswer(answer),
                                searchTitleForInputText(answer.inputText().value_or("")));
  search->addTarget(asControlAction(onSearch), ui::ControlEventTouchUpInside);
  search->setTableCell(cell);
  ui::Rect frame = search->frame();
  search->setFrame(ui::Rect(frame.x(), y, frame.width(), frame.height()));
  cell->contentView()->addSubview(search);
}

// Call it only for more than kCollapsedListItems entities, as addFooterParts does: the difference
// below is unsigned, and a smaller count would wrap round to a huge number.
std::shared_ptr<ZubTableCellButton> ZubConversationRowLayout::makeExpandToggle(ZubAnswer& answer) {
  size_t entities = answer.answerEntitiesSet().count();
  auto toggle = std::make_shared<ZubTableCellButton>(ui::Rect(0, 0, 304, 36));
  toggle->setAutoresizingMask(ui::AutoresizingNone);
  toggle->setTitleColor(ui::Color(ZubColors::zubBlackColor()), ui::ControlStateNormal);
  toggle->setImage(ui::Image::named("chevron-inverse"), ui::ControlStateNormal);
  toggle->setTitleFont(ui::Font::boldSystemFont(10));
  toggle->titleLabel()->setTextAlignment(ui::TextAlignment::Right);
  // The chevron in the right edge's band (x 273, 9 points from the edge), the title ending 4 points
  // left of it: the image and the title each fill their own band instead of sharing the middle,
  // where the chevron would land inside a long title.
  toggle->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Fill);
  toggle->setImageEdgeInsets(ui::EdgeInsets{0, 273, 0, 9});
  toggle->setTitleEdgeInsets(ui::EdgeInsets{0, 0, 0, 304 - 273 + 4});
  toggle->setContentEdgeInsets(ui::EdgeInsets{});
  toggle->setAdjustsImageWhenHighlighted(false);
  size_t hidden = entities - kCollapsedListItems;
  toggle->setTitle(hidden == 1 ? std::string("Show 1 more result")
                               : "Show " + std::to_string(hidden) + " more results",
                   ui::ControlStateNormal);
  // Both titles are set up front and the selected state picks one, so a change of state needs no
  // new text.
  toggle->setTitle(std::string("Show fewer results"), ui::ControlStateSelected);
  toggle->setSelected(answer.isExpanded());
  return toggle;
}

std::shared_ptr<ZubTableCellButton> ZubConversationRowLayout::makeExtraButton(
    size_t position, size_t total, const std::string& title) {
  auto button =
      std::make_shared<ZubTableCellButton>(ui::Rect(0, 0, kExtraButtonWidth, kExtraButtonHeight));
  button->setAdjustsImageWhenHighlighted(false);
  // In a stack of 3, positions 0, 1 and 2 get the first, middle and last art, which join into one
  // block; a single button gets art of its own.
  std::string art = total <= 1              ? "btw-only"
                    : position == 0         ? "btw-first"
                    : position + 1 == total ? "btw-last"
                                            : "btw-middle";
  // A missing image gives null instead of a call on nothing, and the 12-point caps keep the
  // corners' shape.
  auto stretched = [](const std::string& name) {
    auto image = ui::Image::named(name);
    return image ? image->stretchable(12, 12) : nullptr;
  };
  button->setBackgroundImage(stretched(art), ui::ControlStateNormal);
  button->setBackgroundImage(stretched(art + "-highlight"), ui::ControlStateHighlighted);

  auto label = std::make_shared<ui::Label>();
  label->setText(title);
  label->setTextAlignment(ui::TextAlignment::Left);
  label->setTextColor(ui::Color::white());
  label->setBackgroundColor(ui::Color::clear());
  label->setLineBreakMode(ui::LineBreakMode::TruncateTail);
  // Measured at 13 points, the smallest size the label may use. A height below 22 is taken as one
  // line, which is then drawn at 15 and may shrink back to 13; a longer title stays at 13 on two
  // lines and is cut after them.
  ui::Size measured = ui::TextMeasurer::current()->sizeOfText(title, ui::Font::systemFont(13),
                                                              {kExtraTitleWidth, 400});
  if (measured.height < 22) {
    label->setNumberOfLines(1);
    label->setFont(ui::Font::systemFont(15));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(13);
    label->setFrame(ui::Rect(11, position > 0 ? 18 : 19, kExtraTitleWidth, 21));
  } else {
    label->setNumberOfLines(2);
    label->setFont(ui::Font::systemFont(13));
    label->setFrame(ui::Rect(11, position > 0 ? 13 : 11, kExtraTitleWidth, 36));
  }
  button->addSubview(label);
  // The title sits in a label of its own and not in the button's title, so the button has to be
  // given its spoken text separately.
  button->setAccessibilityLabel(title);

  auto chevronArt = ui::Image::named("chevron");
  auto chevron = std::make_shared<ZubTableCellImageView>(chevronArt);
  chevron->setHighlightedImage(ui::Image::named("chevron-highlight"));
  // Without the image the chevron gets an empty frame and the button still works.
  ui::Size size = chevronArt ? chevronArt->size() : ui::Size{0, 0};
  chevron->setFrame(ui::Rect(271, 20, size.width, size.height));
  chevron->setParentCellButton(button);
  button->addSubview(chevron);
  return button;
}
