/*
 * Turns text such as "Ctrl+Shift+A" into a chord, compares chords with key events, and writes them
 * back as text. Parsing and writing share one table of key names, while characters are held in
 * lower case, so the case in which a chord was typed does not matter. Matching compares the chord
 * modifiers exactly and leaves other modifier bits out.
 */
#include "ui/KeyEvent.h"

#include <cctype>
#include <utility>

#include "ui/Utf8.h"

namespace ui {
namespace {

struct NamedKey {
  std::string_view name;
  Key key;
};

// The names a chord may use; the first of each key is the one it is written back with.
constexpr NamedKey kNamedKeys[] = {
    {"Return", Key::Return},
    {"Enter", Key::Return},
    {"Escape", Key::Escape},
    {"Esc", Key::Escape},
    {"Backspace", Key::Backspace},
    {"Tab", Key::Tab},
    {"Delete", Key::Delete},
    {"Del", Key::Delete},
    {"Insert", Key::Insert},
    {"Ins", Key::Insert},
    {"Left", Key::Left},
    {"Right", Key::Right},
    {"Up", Key::Up},
    {"Down", Key::Down},
    {"Home", Key::Home},
    {"End", Key::End},
    {"PageUp", Key::PageUp},
    {"Page_Up", Key::PageUp},
    {"Prior", Key::PageUp},
    {"PageDown", Key::PageDown},
    {"Page_Down", Key::PageDown},
    {"Next", Key::PageDown},
    {"F1", Key::F1},
    {"F2", Key::F2},
    {"F3", Key::F3},
    {"F4", Key::F4},
    {"F5", Key::F5},
    {"F6", Key::F6},
    {"F7", Key::F7},
    {"F8", Key::F8},
    {"F9", Key::F9},
    {"F10", Key::F10},
    {"F11", Key::F11},
    {"F12", Key::F12},
    {"Shift", Key::Shift},
    {"Control", Key::Control},
    {"Alt", Key::Alt},
    {"Super", Key::Super},
    {"AltGr", Key::AltGraph},
    {"CapsLock", Key::CapsLock},
    {"NumLock", Key::NumLock},
    {"ScrollLock", Key::ScrollLock},
    {"Menu", Key::Menu},
    {"PrintScreen", Key::PrintScreen},
    {"Pause", Key::Pause},
};

struct NamedModifier {
  std::string_view name;
  unsigned modifier;
};

// Control, Shift, Alt and Super are also names of keys. Position decides: "Control+Shift" is the
// Shift key with Control held.
constexpr NamedModifier kNamedModifiers[] = {
    {"Ctrl", KeyModifierControl}, {"Control", KeyModifierControl}, {"Shift", KeyModifierShift},
    {"Alt", KeyModifierAlt},      {"Super", KeyModifierSuper},     {"Meta", KeyModifierSuper},
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter because std::tolower is undefined for negative values, which bytes of UTF-8
    // text can be where char is signed.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Lower case for the letters of Latin-1; other characters stay as they are.
char32_t lowered(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // Capitals here lie 32 below their small letters, as 0xC9 (É) and 0xE9 (é) do. 0xD7 is the
  // multiplication sign, which has no case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}

}  // namespace

// The first match wins, so Key::Return gives "Return" and not "Enter". A key missing from the
// table, such as Key::Character, gives an empty name.
std::string_view keyName(Key key) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.key == key) return named.name;
  }
  return "";
}

bool KeyEvent::isModifierKey() const {
  switch (key) {
    case Key::Shift:
    case Key::Control:
    case Key::Alt:
    case Key::Super:
    case Key::AltGraph:
    case Key::CapsLock:
    case Key::NumLock:
      return true;
    default:
      return false;
  }
}

bool KeyEvent::is(Key named, unsigned wanted) const {
  // Equality, not a subset test: an event with Control and Shift held does not match a chord that
  // wants Control alone.
  return key == named && chordModifiers() == (wanted & kChordModifiers);
}

bool KeyEvent::isCharacter(char32_t c, unsigned wanted) const {
  return key == Key::Character && lowered(character) == lowered(c) &&
         chordModifiers() == (wanted & kChordModifiers);
}

std::optional<KeyChord> KeyChord::parse(std::string_view text) {
  KeyChord chord;
  // Parts are split at '+', except that a last part of "+" is the plus key ("Ctrl++").
  std::string_view rest = text;
  bool haveKey = false;
  while (!rest.empty()) {
    // Searching from index 1 leaves a leading '+' inside its part. "Ctrl++" first yields "Ctrl"
    // with "+" remaining, and then "+" itself as the last part.
    size_t plus = rest.find('+', 1);
    std::string_view part = rest.substr(0, plus);
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
    if (part.empty() || haveKey) return std::nullopt;
    bool last = rest.empty();
    bool matched = false;
    if (!last) {
      for (const NamedModifier& named : kNamedModifiers) {
        if (equalsIgnoringCase(part, named.name)) {
          chord.modifiers |= named.modifier;
          matched = true;
          break;
        }
      }
      // Whatever stands before the last part must be a modifier, so "A+B" is refused. Repeating a
      // modifier changes nothing.
      if (!matched) return std::nullopt;
      continue;
    }
    haveKey = true;
    // Space has no Key value in the table; it is a character with a spelled-out name, which name()
    // writes back.
    if (equalsIgnoringCase(part, "Space")) {
      chord.key = Key::Character;
      chord.character = ' ';
      continue;
    }
    for (const NamedKey& named : kNamedKeys) {
      if (equalsIgnoringCase(part, named.name)) {
        chord.key = named.key;
        matched = true;
        break;
      }
    }
    if (matched) continue;
    std::u32string characters = utf8ToCodePoints(part);
    // What is not a named key must be exactly one code point and no control character, so a
    // misspelt name is refused.
    if (characters.size() != 1 || characters[0] < 0x20 || characters[0] == 0x7F) {
      return std::nullopt;
    }
    chord.key = Key::Character;
    // "Ctrl+A" and "Ctrl+a" become the same chord; a capital does not imply Shift.
    chord.character = lowered(characters[0]);
  }
  if (!haveKey) return std::nullopt;
  return chord;
}

bool KeyChord::matches(const KeyEvent& event) const {
  // Releasing the key never triggers a chord.
  if (!event.pressed) return false;
  if (key == Key::Character) return event.isCharacter(character, modifiers);
  return event.is(key, modifiers);
}

KeyEvent KeyChord::press() const {
  KeyEvent event;
  event.key = key;
  event.character = key == Key::Character ? character : 0;
  event.modifiers = modifiers;
  return event;
}

// The modifiers come out in a fixed order whatever order was parsed: "shift+ctrl+enter" is written
// as "Ctrl+Shift+Return".
std::string KeyChord::name() const {
  std::string out;
  if (modifiers & KeyModifierControl) out += "Ctrl+";
  if (modifiers & KeyModifierAlt) out += "Alt+";
  if (modifiers & KeyModifierSuper) out += "Super+";
  if (modifiers & KeyModifierShift) out += "Shift+";
  if (key == Key::Character) {
    if (character == ' ') return out + "Space";
    std::string c = codePointToUtf8(character);
    // Only one-byte characters are raised to upper case, since toupper works on single bytes; é
    // stays as it is. Parsing the result lowers the letter again.
    if (c.size() == 1) c[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(c[0])));
    return out + c;
  }
  return out + std::string(keyName(key));
}

}  // namespace ui
