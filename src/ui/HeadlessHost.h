#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "ui/Window.h"

namespace ui {

// Runs a window without a display: input comes from calls or a script, time passes on the main
// run loop, and pictures of the screen are written as PNG files. Property animations take their
// final values at once. The window becomes the key window. Used by tests and by the command line's
// headless mode. Main loop only.
//
// Script lines (blank lines and lines starting with "#" are skipped):
//   tap X Y                 a touch down and up at (X, Y) in points
//   tap-label LABEL         a tap at the centre of the visible view labelled LABEL (the rest of
//                           the line; see tapLabel)
//   drag X1 Y1 X2 Y2        a touch moved in ten steps from one point to the other
//   touch-down X Y | touch-move X Y | touch-up X Y
//                           one step of a touch held across lines (a half-finished drag)
//   scroll X Y DX DY        a mouse-wheel step at (X, Y) moving the content by (DX, DY)
//   type TEXT               the rest of the line typed into the focused view
//   return | backspace      the keys
//   key CHORD...            each chord pressed and released through the window's key path, in
//                           order: a key name or character with modifiers ("Left", "shift+Home",
//                           "ctrl+a", "alt+Left", "F5", "Tab", "Escape", "space"); a character
//                           key without Ctrl, Alt or Super also types its character
//   middle-click X Y        a middle click at (X, Y): pastes the primary selection there
//   wait SECONDS            runs the main loop for that long
//   wait-loaded SECONDS     runs the main loop until no shown view is loading content (a web
//                           page, a map's tiles), at most SECONDS, then a moment more for its
//                           last paint
//   screenshot FILE         writes the screen as a PNG
class HeadlessHost {
 public:
  // Every command a script line may begin with (what --help must list).
  static constexpr std::array<std::string_view, 13> kScriptCommands = {
      "tap",  "tap-label", "drag",      "touch-down", "touch-move",  "touch-up",  "scroll",
      "type", "return",    "backspace", "wait",       "wait-loaded", "screenshot"};

  explicit HeadlessHost(std::shared_ptr<Window> window);

  const std::shared_ptr<Window>& window() const { return window_; }

  void tap(Point location);
  // Taps the centre of the window's first visible view whose accessibility label is `label`
  // (View::viewWithAccessibilityLabel), after laying the window out. Fails, tapping nothing, when
  // there is no such view, its centre lies outside the window, or another view covers its centre
  // (the tap would reach that view: one neither inside the labelled view nor around it).
  std::optional<platform::Error> tapLabel(const std::string& label);
  void drag(Point from, Point to, int steps = 10);
  void scroll(Point location, double dx, double dy);
  void type(const std::string& text);
  void pressReturn();
  void pressBackspace();
  // A press and release of `chord`, with the character it types when it types one (as a
  // keyboard with text input sends it).
  void pressKey(const KeyChord& chord);
  void middleClick(Point location);
  // Runs the main run loop for `seconds` (virtual seconds under a virtual clock).
  void advance(double seconds);
  // Whether a shown view of the window is loading content (View::isLoadingContent).
  bool isLoadingContent() const;
  // Runs the main run loop until nothing shown is loading content or `limitSeconds` have passed,
  // then kSettleSeconds more; true when the content arrived.
  bool waitUntilLoaded(double limitSeconds);
  static constexpr double kSettleSeconds = 0.3;
  // Writes the screen at the window's scale to `path` (atomically).
  std::optional<platform::Error> screenshot(const std::filesystem::path& path);

  // Runs a script; stops at the first bad line, naming its number.
  std::optional<platform::Error> runScript(const std::string& script);
  std::optional<platform::Error> runScriptFile(const std::filesystem::path& path);

 private:
  std::shared_ptr<Window> window_;
};

}  // namespace ui
