/*
 * Holds one screen's bar content and reports each setter's change through a single listener, after
 * the new value is stored, so the listener reads the current state.
 */
#include "ui/NavigationItem.h"

namespace ui {

void NavigationItem::changed() {
  if (changed_) changed_();
}

// The button item gets the same listener, so its own changes are reported like this object's.
void NavigationItem::listen(const std::shared_ptr<BarButtonItem>& item) {
  if (item) item->setChangeListener(changed_);
}

// Items set earlier receive the new listener here; an empty function silences them all.
void NavigationItem::setChangeListener(std::function<void()> listener) {
  changed_ = std::move(listener);
  listen(left_);
  listen(right_);
  listen(back_);
}

void NavigationItem::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view) {
  titleView_ = std::move(view);
  changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  left_ = std::move(item);
  listen(left_);
  changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  right_ = std::move(item);
  listen(right_);
  changed();
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  back_ = std::move(item);
  listen(back_);
  changed();
}

void NavigationItem::setHidesBackButton(bool hides) {
  hidesBackButton_ = hides;
  changed();
}

}  // namespace ui
