#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/TableViewCell.h"

class ZubByTheWay;

// The row of the unsolicited by-the-way items: each item's text in a small bubble of its own,
// stacked under the newest answer. Main loop only.
class ZubConversationByTheWayCell : public ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "UBTWCell";
  static constexpr double kTextWidth = 255;

  ZubConversationByTheWayCell();

  // The text an item shows: its text, or its question when it has no text.
  static std::string textOfByTheWay(ZubByTheWay& item);
  // One item's bubble height: one line of text, or two.
  static double bubbleHeightForText(const std::string& text);
  // The row's height: every bubble plus 13 points after each.
  static double heightForByTheWays(const std::vector<std::shared_ptr<ZubByTheWay>>& items);

  void configure(const std::vector<std::shared_ptr<ZubByTheWay>>& items);
};
