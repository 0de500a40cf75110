/*
 * Keeps Button's keyboard press but calls View's touch methods directly, skipping Button's own, so
 * a touch takes the path it would take through a plain view.
 */
#include "ui/PassThroughButton.h"

namespace ui {

bool PassThroughButton::keyDown(const KeyEvent& event) {
  // Tested before Button sees the event, so without such an action no key is handled here.
  if ((allControlEvents() & ControlEventTouchUpInside) == 0) return false;
  return Button::keyDown(event);
}

// A plain view's handling: the touch goes on to the superview.
void PassThroughButton::touchesBegan(const TouchSet& touches, const Event* event) {
  View::touchesBegan(touches, event);
}

void PassThroughButton::touchesMoved(const TouchSet& touches, const Event* event) {
  View::touchesMoved(touches, event);
}

void PassThroughButton::touchesEnded(const TouchSet& touches, const Event* event) {
  View::touchesEnded(touches, event);
}

void PassThroughButton::touchesCancelled(const TouchSet& touches, const Event* event) {
  View::touchesCancelled(touches, event);
}

}  // namespace ui
