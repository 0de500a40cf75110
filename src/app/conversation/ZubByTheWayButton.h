#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/cells/ZubTableCellButton.h"
#include "app/service/ZubClient.h"
#include "ui/text/StyledTextViewDelegate.h"

class ZubByTheWay;

// What every by-the-way button shares: the item it shows, the whole bubble as one touch target
// (a touch on a link inside the text still goes to the link), and the tap rule: the item's URL
// when it has a non-empty one goes to the main screen's link routing, otherwise its question
// (when it has one) is asked as a by-the-way question; otherwise nothing happens.
// Main loop only.
class ZubByTheWayButton : public ZubTableCellButton, public ui::StyledTextViewDelegate {
 public:
  // Asks a question (the application gives its question client); none by default.
  using QuestionSender = std::function<void(const std::string& question, ZubQueryType type)>;

  using ZubTableCellButton::ZubTableCellButton;

  const std::shared_ptr<ZubByTheWay>& btw() const { return btw_; }
  void setBtw(std::shared_ptr<ZubByTheWay> btw) { btw_ = std::move(btw); }

  void setQuestionSender(QuestionSender sender) { questionSender_ = std::move(sender); }

  // Whether a tap on `item` does something: it has a URL or a question (even an empty one).
  static bool isActionable(ZubByTheWay& item);

  // Applies the tap rule to the item.
  void handleTap();

  // None when the point misses; a link button of the text when it hits one; otherwise the
  // button itself.
  std::shared_ptr<ui::View> hitTest(ui::Point point, const ui::Event* event) override;

 protected:
  void askQuestion(const std::string& question, ZubQueryType type) const;

 private:
  std::shared_ptr<ZubByTheWay> btw_;
  QuestionSender questionSender_;
};
