/*
 * Keeps a recogniser's actions and runs them once the gesture's place is stored, the constructor's
 * action first, then the added ones in order.
 */
#include "ui/GestureRecognizer.h"

#include <vector>

#include "ui/View.h"

namespace ui {

void GestureRecognizer::addTarget(Action action) {
  if (action) extraActions_.push_back(std::move(action));
}

Point GestureRecognizer::locationInView(const View* view) const {
  return view ? view->convertPointFromWindow(location_) : location_;
}

std::vector<GestureRecognizer::Action> GestureRecognizer::actions() const {
  std::vector<Action> all;
  if (action_) all.push_back(action_);
  all.insert(all.end(), extraActions_.begin(), extraActions_.end());
  return all;
}

void GestureRecognizer::fire(Point windowLocation) {
  location_ = windowLocation;
  // actions() returns a copy, so an action may call addTarget without upsetting this loop.
  for (const auto& action : actions()) action(*this);
}

}  // namespace ui
