#pragma once

#include <SDL.h>

#include "ui/KeyEvent.h"

namespace ui {

// Turns SDL's key events into ours: the key (a character key with its layout's unshifted
// character, or a named key; the keypad's digits with Num Lock off are its navigation keys), the
// modifiers held before the event (SDL counts a modifier key's own press in; GDK and we do not),
// left or right, press or release, repeat, and the physical key's USB usage. Any thread.
class SdlKeyTranslator {
 public:
  static KeyEvent translate(const SDL_KeyboardEvent& event);
  // Our modifiers for SDL's modifier state.
  static unsigned modifiers(Uint16 sdlModifiers);
};

}  // namespace ui
