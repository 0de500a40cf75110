// SDL's key events as the window's key path takes them: the key, the modifiers held before it
// (a modifier key's own press not counted, its release counted), left or right, the keypad with
// and without Num Lock, repeats and the physical key.
#include "ui/SdlKeyTranslator.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

// Fills an event by hand, so a row needs neither a window nor a keyboard. `type` and `state` are
// set together and agree. `mod` must be given as SDL reports it, as it stands after the event: a
// pressed Shift already has its own bit there, a released one no longer has it.
SDL_KeyboardEvent sdlKey(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod, bool pressed = true,
                         bool repeat = false) {
  SDL_KeyboardEvent event{};
  event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
  event.state = pressed ? SDL_PRESSED : SDL_RELEASED;
  event.repeat = repeat ? 1 : 0;
  event.keysym.sym = sym;
  event.keysym.scancode = scancode;
  event.keysym.mod = mod;
  return event;
}

TEST(SdlKeyTranslatorTest, SdlKeysBecomeOurs) {
  // `character` is 0 in the rows whose key is not Key::Character, so a named key that also carried
  // a character would fail its row.
  struct Case {
    const char* name;
    SDL_KeyboardEvent sdl;
    Key key;
    char32_t character;
    unsigned modifiers;
    KeyLocation location;
  };
  // Left Shift going down comes with KMOD_LSHIFT and must give no modifiers; going up it comes
  // with KMOD_NONE and must give Shift. With both Shift bits set, a press of the right one takes
  // away only its own bit, so the left still counts. Shift+a stays 'a': the character is the
  // key's, not the text it types. Keypad 7 is '7' or Home by Num Lock, while plus is '+' even
  // without it.
  const Case cases[] = {
      {"a", sdlKey(SDLK_a, SDL_SCANCODE_A, KMOD_NONE), Key::Character, 'a', 0,
       KeyLocation::Standard},
      {"shift+a", sdlKey(SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT), Key::Character, 'a',
       KeyModifierShift, KeyLocation::Standard},
      {"ctrl+shift+Left", sdlKey(SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_RCTRL | KMOD_LSHIFT), Key::Left,
       0, KeyModifierControl | KeyModifierShift, KeyLocation::Standard},
      {"alt+F4 with caps lock", sdlKey(SDLK_F4, SDL_SCANCODE_F4, KMOD_LALT | KMOD_CAPS), Key::F4, 0,
       KeyModifierAlt | KeyModifierCapsLock, KeyLocation::Standard},
      {"left shift pressed", sdlKey(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), Key::Shift, 0,
       0, KeyLocation::Left},
      {"left shift released", sdlKey(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_NONE, false),
       Key::Shift, 0, KeyModifierShift, KeyLocation::Left},
      {"right shift pressed with the left held",
       sdlKey(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_LSHIFT | KMOD_RSHIFT), Key::Shift, 0,
       KeyModifierShift, KeyLocation::Right},
      {"right alt", sdlKey(SDLK_RALT, SDL_SCANCODE_RALT, KMOD_RALT), Key::Alt, 0, 0,
       KeyLocation::Right},
      {"AltGr+q", sdlKey(SDLK_q, SDL_SCANCODE_Q, KMOD_MODE), Key::Character, 'q',
       KeyModifierAltGraph, KeyLocation::Standard},
      {"keypad 7 with num lock", sdlKey(SDLK_KP_7, SDL_SCANCODE_KP_7, KMOD_NUM), Key::Character,
       '7', KeyModifierNumLock, KeyLocation::Keypad},
      {"keypad 7 without", sdlKey(SDLK_KP_7, SDL_SCANCODE_KP_7, KMOD_NONE), Key::Home, 0, 0,
       KeyLocation::Keypad},
      {"keypad plus without num lock", sdlKey(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, KMOD_NONE),
       Key::Character, '+', 0, KeyLocation::Keypad},
      {"keypad enter", sdlKey(SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NONE), Key::Return, 0, 0,
       KeyLocation::Keypad},
      {"space", sdlKey(SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE), Key::Character, ' ', 0,
       KeyLocation::Standard},
      {"a-umlaut", sdlKey(0xE4, SDL_SCANCODE_APOSTROPHE, KMOD_NONE), Key::Character, 0xE4, 0,
       KeyLocation::Standard},
      {"delete", sdlKey(SDLK_DELETE, SDL_SCANCODE_DELETE, KMOD_NONE), Key::Delete, 0, 0,
       KeyLocation::Standard},
      {"page down", sdlKey(SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, KMOD_NONE), Key::PageDown, 0, 0,
       KeyLocation::Standard},
      {"a media key", sdlKey(SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY, KMOD_NONE), Key::Unknown, 0, 0,
       KeyLocation::Standard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyEvent event = SdlKeyTranslator::translate(c.sdl);
    EXPECT_EQ(event.key, c.key);
    EXPECT_EQ(event.character, c.character);
    EXPECT_EQ(event.modifiers, c.modifiers);
    EXPECT_EQ(event.location, c.location);
    // Taken from the row's own event rather than from a column; "left shift released" is the row
    // that expects false.
    EXPECT_EQ(event.pressed, c.sdl.type == SDL_KEYDOWN);
    // SDL numbers its scancodes below 512, so the cast to 16 bits loses nothing.
    EXPECT_EQ(event.scancode, static_cast<uint16_t>(c.sdl.keysym.scancode));
  }
}

TEST(SdlKeyTranslatorTest, ARepeatedPressSaysSo) {
  // The press has to be spelled out here to reach the last parameter; the second call leaves both
  // at their defaults, a first press, so the two events differ in `repeat` alone.
  EXPECT_TRUE(SdlKeyTranslator::translate(sdlKey(SDLK_x, SDL_SCANCODE_X, 0, true, true)).repeat);
  EXPECT_FALSE(SdlKeyTranslator::translate(sdlKey(SDLK_x, SDL_SCANCODE_X, 0)).repeat);
}

}  // namespace
}  // namespace ui
