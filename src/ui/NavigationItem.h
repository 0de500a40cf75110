#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/BarButtonItem.h"
#include "ui/View.h"

namespace ui {

// What a navigation bar shows for one screen: a title (or a view in its place), buttons on the
// left and right, and the back button that screens pushed above this one show. Each view
// controller has one. Main loop only.
class NavigationItem {
 public:
  NavigationItem() = default;
  explicit NavigationItem(std::string title) : title_(std::move(title)) {}

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  // Shown in place of the title, centred in the bar at its own size.
  const std::shared_ptr<View>& titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<View> view);
  const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
  void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
  const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
  void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
  // The back button of the screens above this one; without it they show this item's title.
  // Its action is not used: the back button always goes back.
  const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
  bool hidesBackButton() const { return hidesBackButton_; }
  void setHidesBackButton(bool hides);

  // Called by the bar that shows the item, so that changes reach it.
  void setChangeListener(std::function<void()> listener);

 private:
  void changed();
  void listen(const std::shared_ptr<BarButtonItem>& item);

  std::string title_;
  std::shared_ptr<View> titleView_;
  std::shared_ptr<BarButtonItem> left_;
  std::shared_ptr<BarButtonItem> right_;
  std::shared_ptr<BarButtonItem> back_;
  bool hidesBackButton_ = false;
  std::function<void()> changed_;
};

}  // namespace ui
