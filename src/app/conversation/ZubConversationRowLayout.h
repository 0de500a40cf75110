#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/models/ZubAnswer.h"

class ZubConversationAnswerFooterCell;
class ZubTableCellButton;

namespace ui {
class Control;
class ImageLoader;
class TableViewCell;
class View;
}  // namespace ui

// The rules of an answer's rows in the conversation, kept apart from the table's data source:
// the heights of its header and footer rows, the parts under its text in the header row (the
// image grid of an "image-list", the card of a time, person or local answer, or the map button of
// a located one), its footer's extra buttons and the expand toggle of a long local list. Heights
// follow the same rules as the parts, so that a row is sized before its cell exists.
//
//   double height = ZubConversationRowLayout::headerHeight(*answer, text->frame().height());
//   ZubConversationRowLayout::addHeaderParts(cell, *answer, y, loader, onImage, onMap);
//
// Main loop only (it makes views).
class ZubConversationRowLayout {
 public:
  // The header row: the text container's top left, and the gap under each part.
  static constexpr double kTextTop = 24;
  static constexpr double kTextLeft = 11;
  static constexpr double kPartGap = 5;
  // The gap under each unsolicited by-the-way button, and above the first.
  static constexpr double kUnsolicitedGap = 13;
  static constexpr double kUnsolicitedFirstY = 6;
  // A local list longer than this gets the expand toggle.
  static constexpr size_t kCollapsedListItems = 5;

  // A button's action.
  using Action = std::function<void(ui::Control&)>;

  // Whether the answer shows a card (time, person or local).
  static bool hasCard(ZubWidgetType widget);
  // Whether any of the answer's entities has both a latitude and a longitude.
  static bool isLocated(ZubAnswer& answer);
  // Whether the footer offers a web search ("not-understood" and "understood" answers, when a
  // web-search service is set: ZubConversationLinkRouter::offersWebSearch).
  static bool offersWebSearch(ZubAnswer& answer);
  // The answer's by-the-way items, plus 1 for the web-search button.
  static size_t extraCountForAnswer(ZubAnswer& answer);
  // The web-search button's title: the localised label with `inputText` put in its placeholder
  // as plain text (a "%" in the question is shown as it is).
  static std::string searchTitleForInputText(const std::string& inputText);

  // The card of a time, person or local answer, and its height; none (0) while the answer has
  // no card view.
  static std::shared_ptr<ui::View> cardViewForAnswer(ZubAnswer& answer);
  static double cardHeightForAnswer(ZubAnswer& answer);

  // The header row's height under a text container `textHeight` high.
  static double headerHeight(ZubAnswer& answer, double textHeight);
  // The footer row's height, with room for the feedback buttons when `offersFeedback`.
  static double footerHeight(ZubAnswer& answer, bool offersFeedback);

  // Adds the parts under the text, from `y` down, to the header `cell`: the image grid (buttons
  // calling `onImage`, pictures loaded by `loader`), then the card, or the map button calling
  // `onMap`.
  static void addHeaderParts(const std::shared_ptr<ui::TableViewCell>& cell, ZubAnswer& answer,
                             double y, ui::ImageLoader& loader, const Action& onImage,
                             const Action& onMap);

  // Adds the footer's list background (under a list), marks a card's footer and adds the expand
  // toggle of a long local list (calling `onToggle`); returns the y of the first extra button.
  static double addFooterParts(const std::shared_ptr<ZubConversationAnswerFooterCell>& cell,
                               ZubAnswer& answer, const Action& onToggle);
  // Adds the web-search button at `y` (calling `onSearch`) when the answer offers a search.
  static void addSearchButton(const std::shared_ptr<ui::TableViewCell>& cell, ZubAnswer& answer,
                              double y, const Action& onSearch);

  // One button of a group of `total` extra buttons (304 x 51 at the origin), with the group's
  // art for its place, `title` in one or two lines and a chevron that lights up with it.
  static std::shared_ptr<ZubTableCellButton> makeExtraButton(size_t position, size_t total,
                                                             const std::string& title);
  // The expand toggle of a long local list, selected while the list is expanded.
  static std::shared_ptr<ZubTableCellButton> makeExpandToggle(ZubAnswer& answer);
};
