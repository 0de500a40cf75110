#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/View.h"

namespace ui {

// A control's state bits; Normal is none of them.
enum ControlState : unsigned {
  ControlStateNormal = 0,
  ControlStateHighlighted = 1 << 0,
  ControlStateDisabled = 1 << 1,
  ControlStateSelected = 1 << 2,
};

// What happened to a control, for target-action.
enum ControlEvents : unsigned {
  ControlEventTouchDown = 1 << 0,
  ControlEventTouchDownRepeat = 1 << 1,
  ControlEventTouchDragInside = 1 << 2,
  ControlEventTouchDragOutside = 1 << 3,
  ControlEventTouchDragEnter = 1 << 4,
  ControlEventTouchDragExit = 1 << 5,
  ControlEventTouchUpInside = 1 << 6,
  ControlEventTouchUpOutside = 1 << 7,
  ControlEventTouchCancel = 1 << 8,
  ControlEventValueChanged = 1 << 12,
  ControlEventEditingDidBegin = 1 << 16,
  ControlEventEditingChanged = 1 << 17,
  ControlEventEditingDidEnd = 1 << 18,
  ControlEventEditingDidEndOnExit = 1 << 19,
  ControlEventAllTouchEvents = 0x0FFF,
};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

// A view that tracks a touch, shows it through its highlighted state, and sends actions for
// control events. Touches count as inside up to 70 points beyond the bounds, so a finger that
// slips a little still taps. A disabled control takes no touches (they go to its superview).
// Actions run in the order they were added. Main loop only.
//
//   button->addTarget(weak_from_this(), &Screen::recordTapped, ControlEventTouchUpInside);
class Control : public View {
 public:
  using Action = std::function<void(Control&, const Event*)>;
  using ActionId = uint64_t;
  static constexpr double kTouchSlop = 70;

  using View::View;

  // Adds an action for any of `events`; the id removes it again.
  ActionId addTarget(Action action, unsigned events);
  // An action on an object that may go away first: nothing happens once it has.
  template <class T>
  ActionId addTarget(std::weak_ptr<T> target, void (T::*method)(Control&), unsigned events) {
    return addTarget(
        [target = std::move(target), method](Control& control, const Event*) {
          if (auto t = target.lock()) ((*t).*method)(control);
        },
        events);
  }
  void removeTarget(ActionId id);
  void removeAllTargets();
  // The events that have at least one action.
  unsigned allControlEvents() const;
  // Runs the actions registered for any of `events`.
  void sendActionsForControlEvents(unsigned events, const Event* event = nullptr);

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  // The current ControlState bits.
  unsigned state() const;
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }

  ContentHorizontalAlignment contentHorizontalAlignment() const { return horizontal_; }
  void setContentHorizontalAlignment(ContentHorizontalAlignment a);
  ContentVerticalAlignment contentVerticalAlignment() const { return vertical_; }
  void setContentVerticalAlignment(ContentVerticalAlignment a);

  // A press of `chord` acts as a tap on the control (its TouchUpInside actions) while it shows
  // and is enabled (View::addKeyCommand).
  void addKeyEquivalent(const KeyChord& chord);

  // A disabled control takes no focus.
  bool canBecomeFirstResponder() const override {
    return enabled_ && View::canBecomeFirstResponder();
  }
  bool handlesTapsItself() const override;
  bool showRowHighlight(bool highlighted) override {
    setHighlighted(highlighted);
    return true;
  }
  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;

 protected:
  // Called after enabled, selected or highlighted changed.
  virtual void stateDidChange() { setNeedsLayout(); }

 private:
  struct Registration {
    ActionId id;
    unsigned events;
    Action action;
  };
  bool insideWithSlop(Point local) const;

  std::vector<Registration> actions_;
  ActionId nextId_ = 1;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
  ContentHorizontalAlignment horizontal_ = ContentHorizontalAlignment::Center;
  ContentVerticalAlignment vertical_ = ContentVerticalAlignment::Center;
};

}  // namespace ui
