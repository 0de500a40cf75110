// Our key events as the GDK key events the web engine gets: keyval, hardware keycode (evdev plus
// 8, as an X server on Linux numbers keys), modifier state and text, for the keys a page sees.
#include "ui/web/GdkKeyTranslator.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {
namespace {

// Bits of the GDK state mask, combined with OR: kControl | kShift is 4 + 1 = 5. The super key sets
// two of them, kMod4 and kSuper.
constexpr unsigned kShift = 1u << 0, kLock = 1u << 1, kControl = 1u << 2, kMod1 = 1u << 3,
                   kMod2 = 1u << 4, kMod4 = 1u << 6, kMod5 = 1u << 7, kSuper = 1u << 26;

// Builds a key press; `pressed` keeps its default. `character` is 0 for named keys such as Return,
// and is the unshifted one for letters: shift+a is passed as 'a' with the shift modifier, and the
// translator has to make the capital.
KeyEvent key(Key named, char32_t character, unsigned modifiers, uint16_t scancode,
             KeyLocation location = KeyLocation::Standard) {
  KeyEvent event;
  event.key = named;
  event.character = character;
  event.modifiers = modifiers;
  event.scancode = scancode;
  event.location = location;
  return event;
}

TEST(GdkKeyTranslatorTest, KeysBecomeGdkKeyEvents) {
  struct Case {
    const char* name;
    KeyEvent event;
    unsigned keyval;
    // The number of the physical key, whatever it types: scancode 4 becomes 38, evdev 30 plus 8,
    // with or without shift.
    unsigned keycode;
    unsigned state;
    // UTF-8, and empty where the key types nothing into a page: named keys, and characters held
    // with control, super or AltGr.
    std::string text;
  };
  // Shift and caps lock cancel out: each alone gives 0x41, both together 0x61. Shift leaves '1' at
  // 0x31, as it has no capital. Characters up to U+00FF are their own keyval, so a-umlaut goes
  // from 0xE4 to 0xC4; zhe, U+0436, gets 0x1000000 added and becomes 0x1000436. Shift+Tab has a
  // keyval of its own, 0xfe20 instead of 0xff09. Keypad keys differ by location: scancode 95 is
  // keycode 79 both as 7 and as Home, with keyvals 0xffb7 and 0xff95.
  const Case cases[] = {
      {"a", key(Key::Character, 'a', 0, 4), 0x61, 38, 0, "a"},
      {"shift+a", key(Key::Character, 'a', KeyModifierShift, 4), 0x41, 38, kShift, "A"},
      {"caps lock a", key(Key::Character, 'a', KeyModifierCapsLock, 4), 0x41, 38, kLock, "A"},
      {"caps lock shift+a", key(Key::Character, 'a', KeyModifierCapsLock | KeyModifierShift, 4),
       0x61, 38, kLock | kShift, "a"},
      {"shift+1 keeps its key", key(Key::Character, '1', KeyModifierShift, 30), 0x31, 10, kShift,
       "1"},
      {"ctrl+a", key(Key::Character, 'a', KeyModifierControl, 4), 0x61, 38, kControl, ""},
      {"space", key(Key::Character, ' ', 0, 44), 0x20, 65, 0, " "},
      {"shift+a-umlaut", key(Key::Character, 0xE4, KeyModifierShift, 52), 0xC4, 48, kShift,
       "\xc3\x84"},
      {"cyrillic zhe", key(Key::Character, 0x436, 0, 51), 0x1000436, 47, 0, "\xd0\xb6"},
      {"Return", key(Key::Return, 0, 0, 40), 0xff0d, 36, 0, ""},
      {"keypad Enter", key(Key::Return, 0, 0, 88, KeyLocation::Keypad), 0xff8d, 104, 0, ""},
      {"Escape", key(Key::Escape, 0, 0, 41), 0xff1b, 9, 0, ""},
      {"BackSpace", key(Key::Backspace, 0, 0, 42), 0xff08, 22, 0, ""},
      {"Tab", key(Key::Tab, 0, 0, 43), 0xff09, 23, 0, ""},
      {"shift+Tab", key(Key::Tab, 0, KeyModifierShift, 43), 0xfe20, 23, kShift, ""},
      {"Delete", key(Key::Delete, 0, 0, 76), 0xffff, 119, 0, ""},
      {"Home", key(Key::Home, 0, 0, 74), 0xff50, 110, 0, ""},
      {"End", key(Key::End, 0, 0, 77), 0xff57, 115, 0, ""},
      {"PageUp", key(Key::PageUp, 0, 0, 75), 0xff55, 112, 0, ""},
      {"PageDown", key(Key::PageDown, 0, 0, 78), 0xff56, 117, 0, ""},
      {"alt+Left", key(Key::Left, 0, KeyModifierAlt, 80), 0xff51, 113, kMod1, ""},
      {"ctrl+shift+Right", key(Key::Right, 0, KeyModifierControl | KeyModifierShift, 79), 0xff53,
       114, kControl | kShift, ""},
      {"Up", key(Key::Up, 0, 0, 82), 0xff52, 111, 0, ""},
      {"Down", key(Key::Down, 0, 0, 81), 0xff54, 116, 0, ""},
      {"F5", key(Key::F5, 0, 0, 62), 0xffc2, 71, 0, ""},
      {"F12", key(Key::F12, 0, 0, 69), 0xffc9, 96, 0, ""},
      {"keypad 7 with num lock",
       key(Key::Character, '7', KeyModifierNumLock, 95, KeyLocation::Keypad), 0xffb7, 79, kMod2,
       "7"},
      {"keypad Home", key(Key::Home, 0, 0, 95, KeyLocation::Keypad), 0xff95, 79, 0, ""},
      {"super+e", key(Key::Character, 'e', KeyModifierSuper, 8), 0x65, 26, kMod4 | kSuper, ""},
      {"AltGr held", key(Key::Character, 'q', KeyModifierAltGraph, 20), 0x71, 24, kMod5, ""},
      {"left shift", key(Key::Shift, 0, 0, 225, KeyLocation::Left), 0xffe1, 50, 0, ""},
      {"right control", key(Key::Control, 0, 0, 228, KeyLocation::Right), 0xffe4, 105, 0, ""},
      {"an unknown key", key(Key::Unknown, 0, 0, 0), 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebEngineKeyEvent gdk = GdkKeyTranslator::translate(c.event);
    EXPECT_EQ(gdk.keyval, c.keyval);
    EXPECT_EQ(gdk.hardwareKeycode, c.keycode);
    EXPECT_EQ(gdk.state, c.state);
    EXPECT_EQ(gdk.text, c.text);
    EXPECT_TRUE(gdk.press);
    // Compared with the event's own answer, not with a column of the table; the rows for left
    // shift and right control are there for this.
    EXPECT_EQ(gdk.isModifier, c.event.isModifierKey());
  }
}

TEST(GdkKeyTranslatorTest, AReleaseIsARelease) {
  KeyEvent release = key(Key::Return, 0, 0, 40);
  // key() has no parameter for this, so the press it built is turned into a release.
  release.pressed = false;
  EXPECT_FALSE(GdkKeyTranslator::translate(release).press);
}

}  // namespace
}  // namespace ui
