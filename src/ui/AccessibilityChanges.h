#pragma once

#include <functional>

namespace ui {

// Tells whoever keeps a screen reader's picture of the views (the accessibility bridge) that some
// view changed what a screen reader could see: the hierarchy, visibility, labels, text, focus. With
// no observer a change costs one test. Main loop only.
class AccessibilityChanges {
 public:
  // Called by views on every such change.
  static void note() {
    if (observer()) observer()();
  }
  // Hears every change (nullptr: nobody). The observer must be cheap: it is called often.
  static void setObserver(std::function<void()> observer) {
    AccessibilityChanges::observer() = std::move(observer);
  }

 private:
  static std::function<void()>& observer() {
    static std::function<void()> current;
    return current;
  }
};

}  // namespace ui
