/*
 * Turns the program's key events into what GDK expects of a key: a keyval, a hardware keycode, a
 * modifier mask and, for typing keys, the text. translate puts an event together from keyval,
 * hardwareKeycode and state, each of which can also be used alone. Everything is worked out from
 * the event and constant tables, so nothing carries over from one key to the next and calls may
 * come in any order.
 */
#include "ui/web/GdkKeyTranslator.h"

#include <utility>

#include "ui/Utf8.h"

namespace ui {
namespace {

// GDK's keyvals (X keysyms) for the named keys.
constexpr unsigned kReturn = 0xff0d, kKeypadEnter = 0xff8d, kEscape = 0xff1b, kBackSpace = 0xff08,
                   kTab = 0xff09, kLeftTab = 0xfe20, kDelete = 0xffff, kInsert = 0xff63,
                   kLeft = 0xff51, kUp = 0xff52, kRight = 0xff53, kDown = 0xff54, kHome = 0xff50,
                   kEnd = 0xff57, kPageUp = 0xff55, kPageDown = 0xff56, kF1 = 0xffbe,
                   kShiftL = 0xffe1, kShiftR = 0xffe2, kControlL = 0xffe3, kControlR = 0xffe4,
                   kCapsLock = 0xffe5, kAltL = 0xffe9, kAltR = 0xffea, kSuperL = 0xffeb,
                   kSuperR = 0xffec, kLevel3Shift = 0xfe03, kNumLock = 0xff7f, kScrollLock = 0xff14,
                   kMenu = 0xff67, kPrint = 0xff61, kPause = 0xff13;
// The keypad's: its navigation keys, digits and operators.
constexpr unsigned kKeypadHome = 0xff95, kKeypadLeft = 0xff96, kKeypadUp = 0xff97,
                   kKeypadRight = 0xff98, kKeypadDown = 0xff99, kKeypadPageUp = 0xff9a,
                   kKeypadPageDown = 0xff9b, kKeypadEnd = 0xff9c, kKeypadInsert = 0xff9e,
                   kKeypadDelete = 0xff9f, kKeypad0 = 0xffb0, kKeypadDecimal = 0xffae,
                   kKeypadAdd = 0xffab, kKeypadSubtract = 0xffad, kKeypadMultiply = 0xffaa,
                   kKeypadDivide = 0xffaf;

// GdkModifierType.
constexpr unsigned kShiftMask = 1u << 0, kLockMask = 1u << 1, kControlMask = 1u << 2,
                   kMod1Mask = 1u << 3, kMod2Mask = 1u << 4, kMod4Mask = 1u << 6,
                   kMod5Mask = 1u << 7, kSuperMask = 1u << 26;

// USB usages of the keyboard page (as SDL's scancodes number them) to Linux evdev codes.
constexpr std::pair<unsigned, unsigned> kEvdevCodes[] = {
    {4, 30},    {5, 48},    {6, 46},   {7, 32},   {8, 18},   {9, 33},    {10, 34},  {11, 35},
    {12, 23},   {13, 36},   {14, 37},  {15, 38},  {16, 50},  {17, 49},   {18, 24},  {19, 25},
    {20, 16},   {21, 19},   {22, 31},  {23, 20},  {24, 22},  {25, 47},   {26, 17},  {27, 45},
    {28, 21},   {29, 44},   {30, 2},   {31, 3},   {32, 4},   {33, 5},    {34, 6},   {35, 7},
    {36, 8},    {37, 9},    {38, 10},  {39, 11},  {40, 28},  {41, 1},    {42, 14},  {43, 15},
    {44, 57},   {45, 12},   {46, 13},  {47, 26},  {48, 27},  {49, 43},   {50, 43},  {51, 39},
    {52, 40},   {53, 41},   {54, 51},  {55, 52},  {56, 53},  {57, 58},   {58, 59},  {59, 60},
    {60, 61},   {61, 62},   {62, 63},  {63, 64},  {64, 65},  {65, 66},   {66, 67},  {67, 68},
    {68, 87},   {69, 88},   {70, 99},  {71, 70},  {72, 119}, {73, 110},  {74, 102}, {75, 104},
    {76, 111},  {77, 107},  {78, 109}, {79, 106}, {80, 105}, {81, 108},  {82, 103}, {83, 69},
    {84, 98},   {85, 55},   {86, 74},  {87, 78},  {88, 96},  {89, 79},   {90, 80},  {91, 81},
    {92, 75},   {93, 76},   {94, 77},  {95, 71},  {96, 72},  {97, 73},   {98, 82},  {99, 83},
    {100, 86},  {101, 127}, {224, 29}, {225, 42}, {226, 56}, {227, 125}, {228, 97}, {229, 54},
    {230, 100}, {231, 126},
};

// Accepts just the small Latin-1 letters whose capital lies 32 below, as shownCharacter relies on
// that distance: 0xE9 becomes 0xC9. 0xF7 is the division sign, and 0xDF and 0xFF are left out
// because their capitals are not in Latin-1.
bool isLetter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
}

// The keyval of a character: Latin-1 characters are their own keyval, others are marked as
// Unicode (0x01000000 plus the code point), as GDK reads them back.
unsigned characterKeyval(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned>(c);
  // U+20AC becomes 0x010020AC. Code points end at 0x10FFFF, so they never reach the marking bit.
  return 0x01000000u | static_cast<unsigned>(c);
}

// The character a character key types with `modifiers`: letters in upper case with Shift or
// Caps Lock (not both).
char32_t shownCharacter(const KeyEvent& event) {
  char32_t c = event.character;
  bool upper =
      ((event.modifiers & KeyModifierShift) != 0) != ((event.modifiers & KeyModifierCapsLock) != 0);
  // 'a' (0x61) becomes 'A' (0x41). Whatever isLetter does not accept passes unchanged, a character
  // already in upper case included.
  if (upper && isLetter(c)) c -= 32;
  return c;
}

// Returns 0 for a key without a keypad keyval of its own, which makes keyval fall back to the
// ordinary one.
unsigned keypadKeyval(const KeyEvent& event) {
  switch (event.key) {
    case Key::Return:
      return kKeypadEnter;
    case Key::Home:
      return kKeypadHome;
    case Key::End:
      return kKeypadEnd;
    case Key::Left:
      return kKeypadLeft;
    case Key::Right:
      return kKeypadRight;
    case Key::Up:
      return kKeypadUp;
    case Key::Down:
      return kKeypadDown;
    case Key::PageUp:
      return kKeypadPageUp;
    case Key::PageDown:
      return kKeypadPageDown;
    case Key::Insert:
      return kKeypadInsert;
    case Key::Delete:
      return kKeypadDelete;
    case Key::Character:
      if (event.character >= '0' && event.character <= '9') {
        // The digits' keyvals follow one another: '7' gives 0xffb0 + 7 = 0xffb7.
        return kKeypad0 + static_cast<unsigned>(event.character - '0');
      }
      switch (event.character) {
        case '.':
        case ',':
          // Both separators share one keyval; the text translate adds still holds the character
          // the event carries.
          return kKeypadDecimal;
        case '+':
          return kKeypadAdd;
        case '-':
          return kKeypadSubtract;
        case '*':
          return kKeypadMultiply;
        case '/':
          return kKeypadDivide;
        default:
          // Another character on the keypad, such as '=', gets the keyval it has on the main keys.
          return characterKeyval(event.character);
      }
    default:
      return 0;
  }
}

}  // namespace

unsigned GdkKeyTranslator::keyval(const KeyEvent& event) {
  if (event.location == KeyLocation::Keypad) {
    if (unsigned keypad = keypadKeyval(event)) return keypad;
  }
  // Any other location counts as left, so a modifier that comes without a side is reported as the
  // left one.
  const bool right = event.location == KeyLocation::Right;
  switch (event.key) {
    case Key::Unknown:
      return 0;
    case Key::Character:
      return characterKeyval(shownCharacter(event));
    case Key::Return:
      return kReturn;
    case Key::Escape:
      return kEscape;
    case Key::Backspace:
      return kBackSpace;
    case Key::Tab:
      // X gives Shift+Tab a keyval of its own, so the Shift bit in the state is not enough.
      return (event.modifiers & KeyModifierShift) ? kLeftTab : kTab;
    case Key::Delete:
      return kDelete;
    case Key::Insert:
      return kInsert;
    case Key::Left:
      return kLeft;
    case Key::Right:
      return kRight;
    case Key::Up:
      return kUp;
    case Key::Down:
      return kDown;
    case Key::Home:
      return kHome;
    case Key::End:
      return kEnd;
    case Key::PageUp:
      return kPageUp;
    case Key::PageDown:
      return kPageDown;
    case Key::F1:
    case Key::F2:
    case Key::F3:
    case Key::F4:
    case Key::F5:
    case Key::F6:
    case Key::F7:
    case Key::F8:
    case Key::F9:
    case Key::F10:
    case Key::F11:
    case Key::F12:
      // Relies on Key::F1 to Key::F12 being consecutive, as the keyvals are: F5 gives 0xffbe + 4 =
      // 0xffc2.
      return kF1 + static_cast<unsigned>(static_cast<int>(event.key) - static_cast<int>(Key::F1));
    case Key::Shift:
      return right ? kShiftR : kShiftL;
    case Key::Control:
      return right ? kControlR : kControlL;
    case Key::Alt:
      return right ? kAltR : kAltL;
    case Key::Super:
      return right ? kSuperR : kSuperL;
    case Key::AltGraph:
      return kLevel3Shift;
    case Key::CapsLock:
      return kCapsLock;
    case Key::NumLock:
      return kNumLock;
    case Key::ScrollLock:
      return kScrollLock;
    case Key::Menu:
      return kMenu;
    case Key::PrintScreen:
      return kPrint;
    case Key::Pause:
      return kPause;
  }
  // The switch has no default, so a Key added without a case ends here and is treated like
  // Unknown.
  return 0;
}

// Rebuilds the mask bit by bit, as the program's flags and GDK's are separate sets: Shift with
// Control gives 1 | 4 = 5. Alt, Num Lock and AltGr travel as the numbered X modifiers they usually
// have. Super sets both Mod4 and GDK's own Super bit, so a test for either finds it.
unsigned GdkKeyTranslator::state(unsigned modifiers) {
  unsigned mask = 0;
  if (modifiers & KeyModifierShift) mask |= kShiftMask;
  if (modifiers & KeyModifierCapsLock) mask |= kLockMask;
  if (modifiers & KeyModifierControl) mask |= kControlMask;
  if (modifiers & KeyModifierAlt) mask |= kMod1Mask;
  if (modifiers & KeyModifierNumLock) mask |= kMod2Mask;
  if (modifiers & KeyModifierSuper) mask |= kMod4Mask | kSuperMask;
  if (modifiers & KeyModifierAltGraph) mask |= kMod5Mask;
  return mask;
}

unsigned GdkKeyTranslator::hardwareKeycode(unsigned scancode) {
  for (const auto& [usage, evdev] : kEvdevCodes) {
    // X keycodes are the evdev codes plus 8: usage 4 maps to 30 and gives 38. A scancode that is
    // not in the table gives 0.
    if (usage == scancode) return evdev + 8;
  }
  return 0;
}

// Handles press and release alike; only `press` tells them apart, and a release carries the same
// text as its press would with the same modifiers.
WebEngineKeyEvent GdkKeyTranslator::translate(const KeyEvent& event) {
  WebEngineKeyEvent key;
  key.press = event.pressed;
  key.keyval = keyval(event);
  key.hardwareKeycode = hardwareKeycode(event.scancode);
  key.state = state(event.modifiers);
  key.isModifier = event.isModifierKey();
  // With AltGr the key types its third level, which only the layout knows: no text then.
  if (event.key == Key::Character && !event.isShortcut() &&
      (event.modifiers & KeyModifierAltGraph) == 0) {
    // Uses the same case rule as keyval, so the two agree: 'a' with Shift gives keyval 0x41 and
    // text "A". A keypad '5' has keyval 0xffb5 but text "5".
    key.text = codePointToUtf8(shownCharacter(event));
  }
  return key;
}

}  // namespace ui
