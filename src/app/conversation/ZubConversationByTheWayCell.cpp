/*
 * Sets up a row without a selection highlight, giving it empty views for both its normal and
 * selected backgrounds.
 */
#include "app/conversation/ZubConversationByTheWayCell.h"

#include <memory>

ZubConversationByTheWayCell::ZubConversationByTheWayCell() : ui::TableViewCell(kReuseIdentifier) {
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  setBackgroundView(std::make_shared<ui::View>());
  setSelectedBackgroundView(std::make_shared<ui::View>());
}
