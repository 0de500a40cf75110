/*
 * Turns a touch sequence into highlight changes and control events, and runs the actions
 * registered for them. A touch that begins on an enabled control sets tracking_; the later touch
 * methods act only while it is set and otherwise pass the touch to View. Ending, cancelling or
 * disabling clears it, so a sequence reports at most one final event. Touches and key equivalents
 * both reach the actions through sendActionsForControlEvents.
 */
#include "ui/Control.h"

#include <algorithm>

namespace ui {

Control::ActionId Control::addTarget(Action action, unsigned events) {
  // Ids start at 1, so 0 tells the caller that nothing was registered.
  if (!action || events == 0) return 0;
  ActionId id = nextId_++;
  actions_.push_back({id, events, std::move(action)});
  return id;
}

void Control::removeTarget(ActionId id) {
  std::erase_if(actions_, [id](const Registration& r) { return r.id == id; });
}

void Control::removeAllTargets() { actions_.clear(); }

unsigned Control::allControlEvents() const {
  unsigned all = 0;
  for (const auto& r : actions_) all |= r.events;
  return all;
}

void Control::sendActionsForControlEvents(unsigned events, const Event* event) {
  // An action may drop the last other reference to this control, and this one keeps it alive until
  // the loop ends. The control must be owned by a shared_ptr, or this call throws.
  auto keep = shared_from_this();
  // A copy: an action may add or remove actions.
  std::vector<Registration> snapshot = actions_;
  for (const auto& r : snapshot) {
    if ((r.events & events) == 0) continue;
    // Looked up in the live list, so an action removed by an earlier one in this round is skipped,
    // and one added meanwhile waits for the next event.
    bool stillThere = std::any_of(actions_.begin(), actions_.end(),
                                  [&](const Registration& x) { return x.id == r.id; });
    if (stillThere) r.action(*this, event);
  }
}

void Control::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!enabled) {
    // Set directly rather than through setHighlighted, so stateDidChange runs once for the whole
    // change. With tracking_ off, the rest of a touch in progress goes to View.
    highlighted_ = false;
    tracking_ = false;
  }
  stateDidChange();
  invalidate();
}

void Control::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  stateDidChange();
  invalidate();
}

void Control::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  stateDidChange();
  invalidate();
}

unsigned Control::state() const {
  unsigned s = ControlStateNormal;
  if (highlighted_) s |= ControlStateHighlighted;
  if (!enabled_) s |= ControlStateDisabled;
  if (selected_) s |= ControlStateSelected;
  return s;
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment a) {
  horizontal_ = a;
  setNeedsLayout();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment a) {
  vertical_ = a;
  setNeedsLayout();
}

bool Control::handlesTapsItself() const {
  return enabled_ && (allControlEvents() & ControlEventTouchUpInside) != 0;
}

void Control::addKeyEquivalent(const KeyChord& chord) {
  // Held weakly, so the key command does not prolong the control's life; once the control is gone
  // or disabled, the command returns false.
  std::weak_ptr<View> weak = weak_from_this();
  addKeyCommand(chord, [weak] {
    auto view = weak.lock();
    auto* control = static_cast<Control*>(view.get());
    if (control == nullptr || !control->isEnabled()) return false;
    control->sendActionsForControlEvents(ControlEventTouchUpInside);
    return true;
  });
}

bool Control::insideWithSlop(Point local) const {
  // Negative insets grow the rectangle: a control 100 points wide accepts x from -70 to about 170.
  return bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(local);
}

void Control::touchesBegan(const TouchSet& touches, const Event* event) {
  if (!enabled_) {
    View::touchesBegan(touches, event);
    return;
  }
  tracking_ = true;
  touchInside_ = true;
  setHighlighted(true);
  sendActionsForControlEvents(ControlEventTouchDown, event);
}

void Control::touchesMoved(const TouchSet& touches, const Event* event) {
  if (!tracking_) {
    View::touchesMoved(touches, event);
    return;
  }
  bool wasInside = touchInside_;
  // The first touch alone decides, and an empty set counts as outside.
  touchInside_ = !touches.empty() && insideWithSlop(touches[0]->locationInView(this));
  setHighlighted(touchInside_);
  unsigned events = touchInside_ ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
  // Enter or Exit joins the drag event in one send, so an action registered for both runs once.
  if (wasInside != touchInside_) {
    events |= touchInside_ ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
  }
  sendActionsForControlEvents(events, event);
}

void Control::touchesEnded(const TouchSet& touches, const Event* event) {
  if (!tracking_) {
    View::touchesEnded(touches, event);
    return;
  }
  // Cleared before the actions run, so they find the control no longer tracking or highlighted.
  tracking_ = false;
  touchInside_ = !touches.empty() && insideWithSlop(touches[0]->locationInView(this));
  setHighlighted(false);
  sendActionsForControlEvents(touchInside_ ? ControlEventTouchUpInside : ControlEventTouchUpOutside,
                              event);
}

void Control::touchesCancelled(const TouchSet& touches, const Event* event) {
  if (!tracking_) {
    View::touchesCancelled(touches, event);
    return;
  }
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(ControlEventTouchCancel, event);
}

}  // namespace ui
