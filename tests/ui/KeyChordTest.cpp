// Chords as scripts and key commands write them: what each name parses to, what is refused, the
// name written back, and which key events a chord matches.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/KeyEvent.h"

namespace ui {
namespace {

// Checks both directions: the text is parsed, then the chord is written back in its one standard
// spelling, so "enter" returns as "Return" and "Page_Down" as "PageDown". Letters are kept in
// lower case and written in upper case, and a capital in the text does not imply Shift. Named keys
// carry character 0.
TEST(KeyChordTest, NamesParseToTheirKeysAndModifiers) {
  struct Case {
    const char* text;
    Key key;
    char32_t character;
    unsigned modifiers;
    const char* writtenBack;
  };
  // A plus is both separator and key: in "ctrl++" the second one is the key. The two UTF-8 bytes
  // near the end become the single character 0xE4.
  const Case cases[] = {
      {"Ctrl+R", Key::Character, 'r', KeyModifierControl, "Ctrl+R"},
      {"ctrl+shift+z", Key::Character, 'z', KeyModifierControl | KeyModifierShift, "Ctrl+Shift+Z"},
      {"alt+Left", Key::Left, 0, KeyModifierAlt, "Alt+Left"},
      {"F5", Key::F5, 0, KeyModifierNone, "F5"},
      {"shift+Tab", Key::Tab, 0, KeyModifierShift, "Shift+Tab"},
      {"Return", Key::Return, 0, KeyModifierNone, "Return"},
      {"enter", Key::Return, 0, KeyModifierNone, "Return"},
      {"Escape", Key::Escape, 0, KeyModifierNone, "Escape"},
      {"BackSpace", Key::Backspace, 0, KeyModifierNone, "Backspace"},
      {"Page_Down", Key::PageDown, 0, KeyModifierNone, "PageDown"},
      {"shift+Insert", Key::Insert, 0, KeyModifierShift, "Shift+Insert"},
      {"space", Key::Character, ' ', KeyModifierNone, "Space"},
      {"A", Key::Character, 'a', KeyModifierNone, "A"},
      {"ctrl++", Key::Character, '+', KeyModifierControl, "Ctrl++"},
      {"+", Key::Character, '+', KeyModifierNone, "+"},
      {"\xc3\xa4", Key::Character, 0xE4, KeyModifierNone, "\xc3\xa4"},
      {"super+e", Key::Character, 'e', KeyModifierSuper, "Super+E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<KeyChord> chord = KeyChord::parse(c.text);
    ASSERT_TRUE(chord);
    EXPECT_EQ(chord->key, c.key);
    EXPECT_EQ(chord->character, c.character);
    EXPECT_EQ(chord->modifiers, c.modifiers);
    EXPECT_EQ(chord->name(), c.writtenBack);
  }
}

// A chord needs exactly one key, and it must come last: "ctrl+" has none, "a+b" has two, and
// "ctrl++a" goes on after its plus key. A tab character is not the name of the Tab key.
TEST(KeyChordTest, WhatIsNoKeyIsRefused) {
  for (const char* text :
       {"", "ctrl+", "foo", "a+b", "ctrl+foo", "ctrl+a+b", "Left+Right", "ctrl++a", "\t"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(KeyChord::parse(text));
  }
}

// One event is changed step by step, so the order of the checks matters. The repeat flag and the
// capital R stay set to the end, having been shown to match.
TEST(KeyChordTest, AChordMatchesItsPressWithExactlyItsModifiers) {
  KeyChord reload = *KeyChord::parse("Ctrl+R");
  KeyEvent event = reload.press();
  EXPECT_TRUE(reload.matches(event));
  event.modifiers |= KeyModifierCapsLock | KeyModifierNumLock;
  EXPECT_TRUE(reload.matches(event)) << "the locks are not part of a chord";
  event.repeat = true;
  EXPECT_TRUE(reload.matches(event)) << "a key held repeats its command";
  event.character = 'R';
  EXPECT_TRUE(reload.matches(event)) << "letters match without case";
  event.modifiers |= KeyModifierShift;
  EXPECT_FALSE(reload.matches(event)) << "Ctrl+Shift+R is another chord";
  // Takes Shift and the locks away again, so that the release is the only reason left for the
  // mismatch below.
  event.modifiers = KeyModifierControl;
  event.pressed = false;
  EXPECT_FALSE(reload.matches(event)) << "a release runs nothing";
  // The comparison is exact in this direction too: a chord without modifiers does not match a
  // press that has Alt.
  EXPECT_FALSE(KeyChord::parse("Left")->matches(KeyChord::parse("alt+Left")->press()));
}

TEST(KeyEventTest, AKeyWithCtrlAltOrSuperIsAShortcutAndTypesNothing) {
  KeyEvent a = KeyChord::parse("a")->press();
  EXPECT_TRUE(a.typesText());
  for (unsigned modifier : {KeyModifierControl, KeyModifierAlt, KeyModifierSuper}) {
    KeyEvent held = a;
    held.modifiers = modifier;
    EXPECT_TRUE(held.isShortcut());
    EXPECT_FALSE(held.typesText());
  }
  KeyEvent third = a;
  third.modifiers = KeyModifierAltGraph | KeyModifierShift;
  EXPECT_TRUE(third.typesText()) << "AltGr picks a character, it makes no shortcut";
  // Even without modifiers an arrow types nothing, as it has no character.
  EXPECT_FALSE(KeyChord::parse("Left")->press().typesText());
}

}  // namespace
}  // namespace ui
