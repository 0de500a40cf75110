#include "ui/X11KeyEvents.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <glib.h>

namespace ui {

std::optional<AccessibleKeyEvent> X11KeyEvents::fromXEvent(const XEvent& event) {
  if (event.type != KeyPress && event.type != KeyRelease) return std::nullopt;
  XKeyEvent key = event.xkey;
  AccessibleKeyEvent result;
  result.pressed = event.type == KeyPress;
  result.keycode = key.keycode;
  result.modifiers = key.state & 0xFFFF;
  result.timestamp = static_cast<uint32_t>(key.time);
  // Xlib's lookup applies Shift, Lock and the keyboard's group; only its keysym is used (its text
  // is in the locale's encoding).
  char buffer[32] = {};
  KeySym keysym = NoSymbol;
  XLookupString(&key, buffer, sizeof buffer - 1, &keysym, nullptr);
  result.keysym = static_cast<uint32_t>(keysym);
  // The character the keysym stands for (Latin-1 keysyms and those that name a Unicode
  // character), when it is printable and no Control, Alt or Super makes the key a command.
  gunichar character = 0;
  if (keysym >= 0x20 && keysym <= 0xFF) {
    character = static_cast<gunichar>(keysym);
  } else if ((keysym & 0xFF000000) == 0x01000000) {
    character = static_cast<gunichar>(keysym & 0x00FFFFFF);
  }
  const bool command = (key.state & (ControlMask | Mod1Mask | Mod4Mask)) != 0;
  if (character != 0 && g_unichar_isprint(character) && !command) {
    char utf8[8] = {};
    g_unichar_to_utf8(character, utf8);
    result.text = utf8;
    result.isText = true;
  } else {
    const char* name = keysym != NoSymbol ? XKeysymToString(keysym) : nullptr;
    result.text = name ? name : "";
  }
  return result;
}

}  // namespace ui
