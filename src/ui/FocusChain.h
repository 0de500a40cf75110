#pragma once

#include <memory>
#include <vector>

#include "ui/View.h"

namespace ui {

class Window;

// The controls Tab walks through in a window, in order. A view is in the chain when Tab may focus
// it (FocusPolicy Tab or Both, and canBecomeFirstResponder), it and its ancestors are shown (not
// hidden, not faded out, taking touches), some of it lies inside the window and inside every
// ancestor (where a tap can reach it), and a tap on the middle of that part would reach it
// (nothing covers it). The order is the view tree's, depth first (each view's subviews as
// View::subviewsInFocusOrder gives them), rearranged by the views' focus orders
// (View::setFocusOrder). Main loop only.
//
//   auto chain = FocusChain::collect(window, window);
//   auto next = FocusChain::next(chain, window.firstResponder().get(), true);
class FocusChain {
 public:
  // The chain among `scope` and its descendants (`scope` is `window` or a view in it).
  static std::vector<std::shared_ptr<View>> collect(Window& window, View& scope);
  // The view after (forward) or before `current` in `chain`, going round at the ends; the first
  // (or last) one when `current` is not in it; null when the chain is empty.
  static std::shared_ptr<View> next(const std::vector<std::shared_ptr<View>>& chain,
                                    const View* current, bool forward);
  // The part of `view` a tap can reach, in window coordinates: its bounds cut by the window and
  // by every ancestor (empty when none is left).
  static Rect shownRect(const View& view, const Window& window);
};

}  // namespace ui
