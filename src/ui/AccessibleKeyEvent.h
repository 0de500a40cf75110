#pragma once

#include <cstdint>
#include <string>

namespace ui {

// A key as the window system reported it, in the terms screen readers use to match their
// commands: the X keysym and hardware keycode, the modifier mask and the text the key types (or
// the keysym's name when it types none).
struct AccessibleKeyEvent {
  bool pressed = true;     // false: released
  uint32_t keysym = 0;     // X keysym, modifiers applied ("A" with Shift)
  uint32_t keycode = 0;    // X hardware keycode
  uint32_t modifiers = 0;  // X modifier mask (ShiftMask, ControlMask, Mod1Mask, ...)
  uint32_t timestamp = 0;  // the window system's time, in milliseconds
  std::string text;        // what the key types, or the keysym's name ("Tab", "Insert")
  bool isText = false;     // `text` is printable text the key types
};

}  // namespace ui
