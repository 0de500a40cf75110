/*
 * Builds the Tab order of a window from its view tree and steps through it. collect() lays the
 * window out, gathers the focusable views depth first, each with an order number, and sorts them
 * by it; next() then works on that list alone. Whether a view counts as reachable is settled by
 * hit testing the middle of its shown rectangle.
 */
#include "ui/FocusChain.h"

#include <algorithm>

#include "ui/Window.h"

namespace ui {
namespace {

struct Entry {
  std::shared_ptr<View> view;
  int order;
};

bool takesTab(const View& view) {
  FocusPolicy policy = view.focusPolicy();
  return (policy == FocusPolicy::Tab || policy == FocusPolicy::Both) &&
         view.canBecomeFirstResponder();
}

// A view counts as inside itself, and a hit on one of its subviews counts too. A null hit gives
// false.
bool isInside(const std::shared_ptr<View>& view, const View* ancestor) {
  for (auto v = view; v; v = v->superview()) {
    if (v.get() == ancestor) return true;
  }
  return false;
}

void gather(Window& window, const std::shared_ptr<View>& view, int order, std::vector<Entry>& out) {
  // Returning here leaves out the whole subtree, not just this view.
  if (view->isHidden() || view->alpha() <= 0.01 || !view->isUserInteractionEnabled()) return;
  // `order` is passed by value, so a view's focus order holds for its descendants until one sets
  // its own, and siblings are unaffected.
  if (view->focusOrder()) order = *view->focusOrder();
  if (takesTab(*view)) {
    Rect shown = FocusChain::shownRect(*view, window);
    if (!shown.isEmpty() &&
        isInside(window.hitTest({shown.midX(), shown.midY()}, nullptr), view.get())) {
      out.push_back({view, order});
    }
  }
  for (const auto& sub : view->subviewsInFocusOrder()) gather(window, sub, order, out);
}

}  // namespace

Rect FocusChain::shownRect(const View& view, const Window& window) {
  Rect shown = view.convertRectToView(view.bounds(), nullptr).intersection(window.bounds());
  // A tap reaches a view only inside every one of its ancestors.
  for (auto parent = view.superview(); parent && parent.get() != &window && !shown.isEmpty();
       parent = parent->superview()) {
    shown = shown.intersection(parent->convertRectToView(parent->bounds(), nullptr));
  }
  return shown;
}

std::vector<std::shared_ptr<View>> FocusChain::collect(Window& window, View& scope) {
  window.layoutIfNeeded();
  std::vector<Entry> entries;
  int order = 0;
  // A scope below the window inherits the order of its nearest ancestor that has one, as it would
  // in a walk from the top.
  for (auto v = scope.superview(); v; v = v->superview()) {
    if (v->focusOrder()) {
      order = *v->focusOrder();
      break;
    }
  }
  gather(window, scope.shared_from_this(), order, entries);
  // The sort must be stable: views with equal orders keep their tree order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.order < b.order; });
  std::vector<std::shared_ptr<View>> chain;
  chain.reserve(entries.size());
  for (auto& entry : entries) chain.push_back(std::move(entry.view));
  return chain;
}

std::shared_ptr<View> FocusChain::next(const std::vector<std::shared_ptr<View>>& chain,
                                       const View* current, bool forward) {
  if (chain.empty()) return nullptr;
  auto it = std::find_if(chain.begin(), chain.end(),
                         [current](const auto& view) { return view.get() == current; });
  if (it == chain.end()) return forward ? chain.front() : chain.back();
  size_t index = static_cast<size_t>(it - chain.begin());
  size_t count = chain.size();
  // Adding `count` before taking 1 keeps the unsigned index from wrapping below zero: from 0 in a
  // chain of 3, backward gives 2.
  return chain[forward ? (index + 1) % count : (index + count - 1) % count];
}

}  // namespace ui
