/*
 * Holds the description of one bar item and reports changes to a single listener. The setters
 * defined here store the value first and then call changed(), so a listener that reads the item
 * back sees the new value. Title attributes are kept per state and merged with the appearance
 * settings only when asked for.
 */
#include "ui/BarButtonItem.h"

namespace ui {

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style, Action action)
    : title_(std::move(title)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(std::shared_ptr<Image> image, BarButtonItemStyle style, Action action)
    : image_(std::move(image)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView)
    : customView_(std::move(customView)) {}

void BarButtonItem::changed() {
  if (changed_) changed_();
}

void BarButtonItem::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}

void BarButtonItem::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  changed();
}

void BarButtonItem::setCustomView(std::shared_ptr<View> view) {
  customView_ = std::move(view);
  changed();
}

void BarButtonItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  changed();
}

void BarButtonItem::setAccessibilityLabel(std::string label) {
  accessibilityLabel_ = std::move(label);
  changed();
}

void BarButtonItem::setTitleTextAttributes(const TitleTextAttributes& attributes, unsigned state) {
  titleAttributes_[state] = attributes;
  changed();
}

// A state without its own entry gives default attributes; there is no fallback to the normal
// state.
TitleTextAttributes BarButtonItem::titleTextAttributes(unsigned state) const {
  auto it = titleAttributes_.find(state);
  return it == titleAttributes_.end() ? TitleTextAttributes{} : it->second;
}

TitleTextAttributes BarButtonItem::effectiveTitleTextAttributes(unsigned state,
                                                                const View& bar) const {
  // Starts from empty attributes and layers each applying appearance on top in the order visited.
  // The item's own attributes go on last, so they take precedence.
  TitleTextAttributes out;
  Appearance<AppearanceProxy>::shared().forEachApplying(bar, [&](const AppearanceProxy& proxy) {
    auto it = proxy.titleAttributes.find(state);
    if (it != proxy.titleAttributes.end()) out = out.overriddenBy(it->second);
  });
  return out.overriddenBy(titleTextAttributes(state));
}

void BarButtonItem::performAction() {
  if (!enabled_ || !action_) return;
  auto action = action_;  // the action may replace itself
  action(*this);
}

}  // namespace ui
