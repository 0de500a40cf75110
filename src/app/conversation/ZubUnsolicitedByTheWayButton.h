#pragma once

#include <memory>
#include <string>

#include "app/cells/ZubTableCellButton.h"
#include "ui/Label.h"

class ZubByTheWay;

// The button of one unsolicited by-the-way item in the conversation: the item's text in white on
// a by-the-way bubble, 304 points wide, one line (44 points high) or two (56), with a chevron at
// the right that lights up with the button. Its frame's height is the height the row gives it.
// Main loop only.
//
//   auto button = ZubUnsolicitedByTheWayButton::buttonForUnsolicitedByTheWay(*item);
//   button->setFrame(ui::Rect(8, y, 304, button->height()));
class ZubUnsolicitedByTheWayButton : public ZubTableCellButton {
 public:
  static constexpr double kWidth = 304;
  static constexpr double kTextWidth = 255;
  static constexpr double kOneLineHeight = 44;
  static constexpr double kTwoLineHeight = 56;

  static std::shared_ptr<ZubUnsolicitedByTheWayButton> buttonForUnsolicitedByTheWay(
      ZubByTheWay& item);
  // The text an item shows: its text, or its question when it has no text.
  static std::string textOfByTheWay(ZubByTheWay& item);

  ZubUnsolicitedByTheWayButton(const std::string& text, double height);

  double height() const { return frame().height(); }
  const std::shared_ptr<ui::Label>& textLabel() const { return textLabel_; }

 private:
  std::shared_ptr<ui::Label> textLabel_;
};
