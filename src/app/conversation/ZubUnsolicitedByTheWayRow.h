#pragma once

#include <map>
#include <memory>
#include <vector>

#include "app/conversation/ZubByTheWayButton.h"
#include "platform/store/ObjectID.h"

class ZubByTheWay;
class ZubUnsolicitedByTheWayButton;

namespace ui {
class TableViewCell;
}

// The conversation's row of unsolicited by-the-way items: one button per item, stacked from the
// top with a gap under each, made on first use and kept until the item changes or goes. The
// buttons ask their questions through the sender given.
//
//   ZubUnsolicitedByTheWayRow row;
//   row.setQuestionSender(sender);
//   double height = row.height(items);
//   row.fill(cell, items);
//
// Main loop only.
class ZubUnsolicitedByTheWayRow {
 public:
  using Items = std::vector<std::shared_ptr<ZubByTheWay>>;

  // Buttons made from now on use `sender`.
  void setQuestionSender(ZubByTheWayButton::QuestionSender sender) {
    questionSender_ = std::move(sender);
  }
  // The item's button, made on first use.
  std::shared_ptr<ZubUnsolicitedByTheWayButton> buttonFor(const std::shared_ptr<ZubByTheWay>& item);
  // The sum of (button height + gap) over the items; 0 without items.
  double height(const Items& items);
  // Puts the items' buttons into `cell` (whose other views go) and reads them all as its label;
  // the buttons of items no longer there are dropped.
  void fill(const std::shared_ptr<ui::TableViewCell>& cell, const Items& items);
  // Drops an item's button (the item changed), or all of them.
  void forget(const platform::ObjectID& item) { buttons_.erase(item); }
  void clear() { buttons_.clear(); }

 private:
  ZubByTheWayButton::QuestionSender questionSender_;
  std::map<platform::ObjectID, std::shared_ptr<ZubUnsolicitedByTheWayButton>> buttons_;
};
