#pragma once

#include <functional>

namespace ui {

class View;

// Tells whoever keeps a screen reader's picture of the views (the accessibility bridge) that some
// view changed what a screen reader could see. Two kinds: the shape of the picture (the
// hierarchy, visibility, places, labels, roles, focus), after which the picture is built again,
// and one view's own content (its text, a state, its look), after which only the thing that shows
// that view is read again. With no observer a change costs one test. Main loop only.
class AccessibilityChanges {
 public:
  // Hears every change: `view` is the view whose own content changed, nullptr when the shape of
  // the picture did. The observer must be cheap: it is called often (on every redraw).
  using Observer = std::function<void(const View* view)>;

  // Called by views when the shape of the picture changes.
  static void note() {
    if (observer()) observer()(nullptr);
  }
  // Called by a view whose own content changed.
  static void noteContent(const View& view) {
    if (observer()) observer()(&view);
  }
  // nullptr: nobody.
  static void setObserver(Observer observer) {
    AccessibilityChanges::observer() = std::move(observer);
  }

 private:
  static Observer& observer() {
    static Observer current;
    return current;
  }
};

}  // namespace ui
