#pragma once

#include "ui/TableViewCell.h"

// The row of the unsolicited by-the-way items under the newest answer: a plain row with empty
// background views, which the conversation fills with the items' buttons, stacked. Main loop
// only.
class ZubConversationByTheWayCell : public ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "UBTWCell";

  ZubConversationByTheWayCell();
};
