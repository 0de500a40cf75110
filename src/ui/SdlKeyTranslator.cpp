/*
 * Translates one SDL key event without keeping state between calls. Modifiers are worked out
 * first, since the keypad lookup reads Num Lock from them. The key is then looked for in kNamed,
 * next in kKeypad, and last taken as a character from SDL's keycode. The first match ends the
 * search; a key that matches nowhere keeps the key a new KeyEvent starts with.
 */
#include "ui/SdlKeyTranslator.h"

namespace ui {
namespace {

struct Named {
  SDL_Keycode sym;
  Key key;
  KeyLocation location;
};

// Several SDL keys may share one Key: Return and the keypad's Enter still differ in location,
// SDLK_APPLICATION and SDLK_MENU do not. A key listed here never reaches the character rule, so
// the space bar, which types, is not in the table.
constexpr Named kNamed[] = {
    {SDLK_RETURN, Key::Return, KeyLocation::Standard},
    {SDLK_RETURN2, Key::Return, KeyLocation::Standard},
    {SDLK_KP_ENTER, Key::Return, KeyLocation::Keypad},
    {SDLK_ESCAPE, Key::Escape, KeyLocation::Standard},
    {SDLK_BACKSPACE, Key::Backspace, KeyLocation::Standard},
    {SDLK_TAB, Key::Tab, KeyLocation::Standard},
    {SDLK_DELETE, Key::Delete, KeyLocation::Standard},
    {SDLK_INSERT, Key::Insert, KeyLocation::Standard},
    {SDLK_LEFT, Key::Left, KeyLocation::Standard},
    {SDLK_RIGHT, Key::Right, KeyLocation::Standard},
    {SDLK_UP, Key::Up, KeyLocation::Standard},
    {SDLK_DOWN, Key::Down, KeyLocation::Standard},
    {SDLK_HOME, Key::Home, KeyLocation::Standard},
    {SDLK_END, Key::End, KeyLocation::Standard},
    {SDLK_PAGEUP, Key::PageUp, KeyLocation::Standard},
    {SDLK_PAGEDOWN, Key::PageDown, KeyLocation::Standard},
    {SDLK_F1, Key::F1, KeyLocation::Standard},
    {SDLK_F2, Key::F2, KeyLocation::Standard},
    {SDLK_F3, Key::F3, KeyLocation::Standard},
    {SDLK_F4, Key::F4, KeyLocation::Standard},
    {SDLK_F5, Key::F5, KeyLocation::Standard},
    {SDLK_F6, Key::F6, KeyLocation::Standard},
    {SDLK_F7, Key::F7, KeyLocation::Standard},
    {SDLK_F8, Key::F8, KeyLocation::Standard},
    {SDLK_F9, Key::F9, KeyLocation::Standard},
    {SDLK_F10, Key::F10, KeyLocation::Standard},
    {SDLK_F11, Key::F11, KeyLocation::Standard},
    {SDLK_F12, Key::F12, KeyLocation::Standard},
    {SDLK_LSHIFT, Key::Shift, KeyLocation::Left},
    {SDLK_RSHIFT, Key::Shift, KeyLocation::Right},
    {SDLK_LCTRL, Key::Control, KeyLocation::Left},
    {SDLK_RCTRL, Key::Control, KeyLocation::Right},
    {SDLK_LALT, Key::Alt, KeyLocation::Left},
    {SDLK_RALT, Key::Alt, KeyLocation::Right},
    {SDLK_LGUI, Key::Super, KeyLocation::Left},
    {SDLK_RGUI, Key::Super, KeyLocation::Right},
    {SDLK_MODE, Key::AltGraph, KeyLocation::Standard},
    {SDLK_CAPSLOCK, Key::CapsLock, KeyLocation::Standard},
    {SDLK_NUMLOCKCLEAR, Key::NumLock, KeyLocation::Keypad},
    {SDLK_SCROLLLOCK, Key::ScrollLock, KeyLocation::Standard},
    {SDLK_APPLICATION, Key::Menu, KeyLocation::Standard},
    {SDLK_MENU, Key::Menu, KeyLocation::Standard},
    {SDLK_PRINTSCREEN, Key::PrintScreen, KeyLocation::Standard},
    {SDLK_PAUSE, Key::Pause, KeyLocation::Standard},
};

// The keypad's keys that type (with Num Lock on) and the key each is without Num Lock.
struct Keypad {
  SDL_Keycode sym;
  char32_t character;
  Key withoutNumLock;
};

// Key::Character in the last column marks the keys that type whatever Num Lock says. The 5 has no
// navigation key and gives Key::Unknown.
constexpr Keypad kKeypad[] = {
    {SDLK_KP_0, '0', Key::Insert},
    {SDLK_KP_1, '1', Key::End},
    {SDLK_KP_2, '2', Key::Down},
    {SDLK_KP_3, '3', Key::PageDown},
    {SDLK_KP_4, '4', Key::Left},
    {SDLK_KP_5, '5', Key::Unknown},
    {SDLK_KP_6, '6', Key::Right},
    {SDLK_KP_7, '7', Key::Home},
    {SDLK_KP_8, '8', Key::Up},
    {SDLK_KP_9, '9', Key::PageUp},
    {SDLK_KP_PERIOD, '.', Key::Delete},
    {SDLK_KP_DIVIDE, '/', Key::Character},
    {SDLK_KP_MULTIPLY, '*', Key::Character},
    {SDLK_KP_MINUS, '-', Key::Character},
    {SDLK_KP_PLUS, '+', Key::Character},
};

// SDL's modifier bits that a modifier key sets itself.
Uint16 ownModifier(SDL_Keycode sym) {
  // Each key gives the bit of its own side only: with right Shift held, a press of left Shift must
  // still count as Shift. Lock keys give 0, so their state stays as SDL reports it.
  switch (sym) {
    case SDLK_LSHIFT:
      return KMOD_LSHIFT;
    case SDLK_RSHIFT:
      return KMOD_RSHIFT;
    case SDLK_LCTRL:
      return KMOD_LCTRL;
    case SDLK_RCTRL:
      return KMOD_RCTRL;
    case SDLK_LALT:
      return KMOD_LALT;
    case SDLK_RALT:
      return KMOD_RALT;
    case SDLK_LGUI:
      return KMOD_LGUI;
    case SDLK_RGUI:
      return KMOD_RGUI;
    case SDLK_MODE:
      return KMOD_MODE;
    default:
      return 0;
  }
}

}  // namespace

unsigned SdlKeyTranslator::modifiers(Uint16 sdl) {
  unsigned out = KeyModifierNone;
  // The masks for Shift, Control, Alt and Super cover the left and right key together, so the side
  // is lost here; translate() reports it through location.
  if (sdl & KMOD_SHIFT) out |= KeyModifierShift;
  if (sdl & KMOD_CTRL) out |= KeyModifierControl;
  if (sdl & KMOD_ALT) out |= KeyModifierAlt;
  if (sdl & KMOD_GUI) out |= KeyModifierSuper;
  if (sdl & KMOD_CAPS) out |= KeyModifierCapsLock;
  if (sdl & KMOD_NUM) out |= KeyModifierNumLock;
  if (sdl & KMOD_MODE) out |= KeyModifierAltGraph;
  return out;
}

KeyEvent SdlKeyTranslator::translate(const SDL_KeyboardEvent& sdl) {
  KeyEvent event;
  const SDL_Keycode sym = sdl.keysym.sym;
  event.pressed = sdl.type != SDL_KEYUP;
  event.repeat = sdl.repeat != 0;
  event.scancode = static_cast<uint16_t>(sdl.keysym.scancode);
  // The modifiers before the event: a modifier key's own press is not counted, its release is.
  Uint16 own = ownModifier(sym);
  // SDL has already updated its state when the event arrives. For left Shift alone, the press
  // comes with KMOD_LSHIFT, which is removed and leaves no modifier; the release comes without it,
  // and adding the bit gives Shift.
  Uint16 held = event.pressed ? (sdl.keysym.mod & ~own) : (sdl.keysym.mod | own);
  event.modifiers = modifiers(held);

  for (const Named& named : kNamed) {
    if (named.sym == sym) {
      event.key = named.key;
      event.location = named.location;
      return event;
    }
  }
  for (const Keypad& keypad : kKeypad) {
    if (keypad.sym != sym) continue;
    event.location = KeyLocation::Keypad;
    // Keypad 7 with Num Lock on is the character '7'; with it off it is Key::Home and no character
    // is set. Divide is '/' either way.
    bool types =
        keypad.withoutNumLock == Key::Character || (event.modifiers & KeyModifierNumLock) != 0;
    if (types) {
      event.key = Key::Character;
      event.character = keypad.character;
    } else {
      event.key = keypad.withoutNumLock;
    }
    return event;
  }
  // Every other key that has a character: SDL's keycode is that character.
  if (sym >= 0x20 && sym != 0x7F && (sym & SDLK_SCANCODE_MASK) == 0) {
    // Control codes, Delete (0x7F) and keycodes made from a scancode, which carry
    // SDLK_SCANCODE_MASK, do not get here. The A key gives 0x61, 'a', even with Shift held: the
    // modifier is reported apart.
    event.key = Key::Character;
    event.character = static_cast<char32_t>(sym);
  }
  return event;
}

}  // namespace ui
