#pragma once

#include "ui/KeyEvent.h"
#include "ui/web/WebEngine.h"

namespace ui {

// Turns our key events into the GDK key events the web engine takes (WebEngineKeyEvent): the
// keyval GDK gives that key with those modifiers (a letter in upper case with Shift or Caps
// Lock, Shift+Tab as ISO_Left_Tab, the keypad's own keyvals), the hardware keycode of the
// physical key on Linux keyboards (its evdev code plus 8, from its USB usage), the modifier state
// as GDK masks (Alt as Mod1, Num Lock as Mod2, Super as Mod4 and Super, AltGr as Mod5), and the
// text a character key types. Numbers only: the program links nothing of GDK. Any thread.
class GdkKeyTranslator {
 public:
  static WebEngineKeyEvent translate(const KeyEvent& event);
  // The keyval of `event` (0 for a key GDK has no keyval for).
  static unsigned keyval(const KeyEvent& event);
  // GdkModifierType bits for `modifiers`.
  static unsigned state(unsigned modifiers);
  // The X server's keycode of the key with USB usage `scancode`; 0 when unknown.
  static unsigned hardwareKeycode(unsigned scancode);
};

}  // namespace ui
