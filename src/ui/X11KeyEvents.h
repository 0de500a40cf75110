#pragma once

#include <optional>

#include "ui/AccessibleKeyEvent.h"

typedef union _XEvent XEvent;

namespace ui {

// Reads the window system's raw key events as screen readers want them told (AccessibleKeyEvent):
// the keysym with the modifiers applied, the hardware keycode, the modifier mask, the time, and
// the text the key types or else the keysym's name. Main loop only (Xlib's lookups).
class X11KeyEvents {
 public:
  // The key of a KeyPress or KeyRelease event; nothing for other events.
  static std::optional<AccessibleKeyEvent> fromXEvent(const XEvent& event);
};

}  // namespace ui
