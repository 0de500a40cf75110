/*
 * Keeps one button per item, keyed by the item's object ID, so that measuring the row and filling
 * it use the same buttons. Both go through buttonFor, and both add the same gap after each button,
 * which keeps the height and the layout in step.
 */
#include "app/conversation/ZubUnsolicitedByTheWayRow.h"

#include <string>

#include "app/conversation/ZubConversationRowLayout.h"
#include "app/conversation/ZubUnsolicitedByTheWayButton.h"
#include "app/models/ZubByTheWay.h"
#include "ui/TableViewCell.h"

std::shared_ptr<ZubUnsolicitedByTheWayButton> ZubUnsolicitedByTheWayRow::buttonFor(
    const std::shared_ptr<ZubByTheWay>& item) {
  // A new key gets a null slot, filled just below. The item itself must not be null.
  auto& button = buttons_[item->objectID()];
  if (!button) {
    button = ZubUnsolicitedByTheWayButton::buttonForUnsolicitedByTheWay(item);
    button->setQuestionSender(questionSender_);
  }
  return button;
}

double ZubUnsolicitedByTheWayRow::height(const Items& items) {
  double height = 0;
  for (const auto& item : items) {
    height += buttonFor(item)->height() + ZubConversationRowLayout::kUnsolicitedGap;
  }
  return height;
}

void ZubUnsolicitedByTheWayRow::fill(const std::shared_ptr<ui::TableViewCell>& cell,
                                     const Items& items) {
  const auto& content = cell->contentView();
  // Walks a copy, because removing a view changes the content view's own list.
  for (const auto& view : std::vector(content->subviews())) view->removeFromSuperview();
  double y = ZubConversationRowLayout::kUnsolicitedFirstY;
  std::string spoken;
  std::map<platform::ObjectID, std::shared_ptr<ZubUnsolicitedByTheWayButton>> shown;
  for (const auto& item : items) {
    auto button = buttonFor(item);
    shown[item->objectID()] = button;
    // A kept button may still sit in the cell it was shown in before.
    button->removeFromSuperview();
    button->setFrame(ui::Rect(8, y, button->frame().width(), button->height()));
    button->setTableCell(cell);
    content->addSubview(button);
    y += button->height() + ZubConversationRowLayout::kUnsolicitedGap;
    if (!spoken.empty()) spoken += "\n";
    spoken += button->accessibilityLabel();
  }
  // Buttons of items that have gone are not kept.
  buttons_ = std::move(shown);
  cell->setAccessibilityLabel(spoken);
  cell->setNeedsDisplay();
}
