#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

// The modifier keys held with a key (bits may be combined).
enum KeyModifiers : unsigned {
  KeyModifierNone = 0,
  KeyModifierShift = 1 << 0,
  KeyModifierControl = 1 << 1,
  KeyModifierAlt = 1 << 2,
  KeyModifierSuper = 1 << 3,
  KeyModifierCapsLock = 1 << 4,
  KeyModifierNumLock = 1 << 5,
  // The key that picks a keyboard's third level (AltGr): it types characters, it makes no
  // shortcut.
  KeyModifierAltGraph = 1 << 6,
};

// The modifiers that make a key a shortcut, and those compared when a chord is matched.
inline constexpr unsigned kShortcutModifiers =
    KeyModifierControl | KeyModifierAlt | KeyModifierSuper;
inline constexpr unsigned kChordModifiers = KeyModifierShift | kShortcutModifiers;

// What a key is: a character key, or one of the named keys.
enum class Key : uint8_t {
  Unknown,
  Character,
  Return,
  Escape,
  Backspace,
  Tab,
  Delete,
  Insert,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Shift,
  Control,
  Alt,
  Super,
  AltGraph,
  CapsLock,
  NumLock,
  ScrollLock,
  Menu,
  PrintScreen,
  Pause,
};

// Where a key sits when a keyboard has it more than once.
enum class KeyLocation : uint8_t { Standard, Left, Right, Keypad };

// One press or release of a key on the physical keyboard. Text the key types arrives apart
// from it (Window::typeText), as input methods send it.
struct KeyEvent {
  Key key = Key::Unknown;
  // For Key::Character: the key's character without Shift, as the keyboard layout has it ('a',
  // '1', ' ', 'ä'); 0 otherwise.
  char32_t character = 0;
  // The modifiers held when the key went down (or up), not counting the key itself.
  unsigned modifiers = KeyModifierNone;
  KeyLocation location = KeyLocation::Standard;
  bool pressed = true;
  // A press repeated while the key is held.
  bool repeat = false;
  // The physical key, as a USB HID usage of the keyboard page (0: unknown).
  uint16_t scancode = 0;

  // Ctrl, Alt or Super is held: the key asks for an action and types nothing.
  bool isShortcut() const { return (modifiers & kShortcutModifiers) != 0; }
  // A character key that types its character (no shortcut modifier held).
  bool typesText() const { return key == Key::Character && !isShortcut(); }
  bool isModifierKey() const;
  // The key is `key` with exactly `modifiers` among Shift, Ctrl, Alt and Super.
  bool is(Key named, unsigned modifiers = KeyModifierNone) const;
  // The key is the character key `c` (compared without case) with exactly `modifiers`.
  bool isCharacter(char32_t c, unsigned modifiers = KeyModifierNone) const;
  // The modifiers among Shift, Ctrl, Alt and Super.
  unsigned chordModifiers() const { return modifiers & kChordModifiers; }
};

// A key with the modifiers it needs, written as people write shortcuts: "Ctrl+R", "Alt+Left",
// "F5", "Shift+Tab", "Escape", "a". Names are matched without case; a single character names
// its character key. Main loop only (a value).
struct KeyChord {
  Key key = Key::Unknown;
  char32_t character = 0;
  unsigned modifiers = KeyModifierNone;

  // The chord named by `text`, or nothing when a part is not a key or modifier name.
  static std::optional<KeyChord> parse(std::string_view text);
  // Whether `event` is a press of this chord (a repeat counts).
  bool matches(const KeyEvent& event) const;
  // A press of this chord, as a keyboard would send it.
  KeyEvent press() const;
  // The chord written back ("Ctrl+Shift+Z").
  std::string name() const;
};

// The name of a named key ("PageDown"); "" for Key::Character and Key::Unknown.
std::string_view keyName(Key key);

}  // namespace ui
