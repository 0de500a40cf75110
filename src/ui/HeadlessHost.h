#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
//   wait-loaded SECONDS     runs the main loop until nothing shown is loading content (a web
//                           page, a map's tiles, a picture) and the screen awaits nothing more
//                           (an answer on its way; see addLoadingCheck), at most SECONDS, then a
//                           moment more for the last paint
//   wait-spoken SECONDS     runs the main loop until nothing is being spoken (see
//                           addSpeakingCheck), at most SECONDS
//   screenshot FILE         writes the screen as a PNG
class HeadlessHost {
 public:
  // Every command a script line may begin with (what --help must list).
  static constexpr std::array<std::string_view, 16> kScriptCommands = {
      "tap",    "tap-label",   "drag",        "touch-down", "touch-move", "touch-up",
      "scroll", "type",        "return",      "backspace",  "key",        "middle-click",
      "wait",   "wait-loaded", "wait-spoken", "screenshot"};

  explicit HeadlessHost(std::shared_ptr<Window> window);
  // Detaches from the main run loop if attached.
  ~HeadlessHost();
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  // While attached, the main run loop runs a step of the window's idle queue whenever it would
  // sleep (there are no frames to draw here), as a window host does when it has no input and no
  // frame to draw. Unattached, idle work runs only when asked for (Window::runIdleStep).
  void attachToRunLoop();
  void detachFromRunLoop();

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
  // What else tells that content is on its way. A view check is asked of every shown view, for
  // what others load into it (an image loader's pictures); a screen check tells what the screen
  // awaits before any view shows it (a question sent whose answer has not arrived).
  using ViewLoadingCheck = std::function<bool(const View&)>;
  using LoadingCheck = std::function<bool()>;
  void addViewLoadingCheck(ViewLoadingCheck check);
  void addLoadingCheck(LoadingCheck check);
  // What tells that something is being spoken (an answer's speech fetched or played).
  void addSpeakingCheck(LoadingCheck check);
  // Whether content is on its way, after laying the window out (a table makes the rows it shows
  // and their pictures are asked for then): a shown view loading content (View::isLoadingContent
  // or a view check) or a screen check that says so.
  bool isLoadingContent() const;
  // Runs what the last input posted, then the main run loop until nothing is loading content
  // (isLoadingContent) or `limitSeconds` have passed, then kSettleSeconds more; again while
  // something began to load meanwhile (within the limit). True when the content arrived.
  bool waitUntilLoaded(double limitSeconds);
  static constexpr double kSettleSeconds = 0.3;
  // Runs what the last input posted, then the main run loop until no speaking check says that
  // something is being spoken or `limitSeconds` have passed; true when the speech ended.
  bool waitUntilSpoken(double limitSeconds);
  // Writes the screen at the window's scale to `path` (atomically).
  std::optional<platform::Error> screenshot(const std::filesystem::path& path);

  // Runs a script; stops at the first bad line, naming its number.
  std::optional<platform::Error> runScript(const std::string& script);
  std::optional<platform::Error> runScriptFile(const std::filesystem::path& path);

 private:
  std::shared_ptr<Window> window_;
  bool attached_ = false;
  std::vector<ViewLoadingCheck> viewChecks_;
  std::vector<LoadingCheck> checks_;
  std::vector<LoadingCheck> speakingChecks_;
};

}  // namespace ui
