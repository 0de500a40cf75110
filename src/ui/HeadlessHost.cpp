/*
 * Feeds made-up touches, keys and text into a window and lets time pass by running the main run
 * loop. runScript reads one command per line and carries it out through the host's own methods, or
 * the window's touch calls, before it reads the next. The waits run the loop until a condition
 * holds: for loading, the registered screen checks and then the tree of shown views; for speech,
 * the speaking checks. Input, loading and screenshot calls need a host made with a window, while
 * attaching without one does nothing.
 */
#include "ui/HeadlessHost.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "ui/IdleStepWaiter.h"
#include "ui/Utf8.h"
#include "ui/ViewAnimator.h"

namespace ui {
namespace {

// Script failures carry code 1; an error from tapLabel or screenshot passes on only its
// description, with the line number in front.
platform::Error scriptError(int line, const std::string& message) {
  return platform::Error("ZubHeadless", 1,
                         platform::stringf("script line %d: %s", line, message.c_str()));
}

// Reads `count` finite numbers from `in`.
bool readNumbers(std::istringstream& in, double* out, int count) {
  for (int i = 0; i < count; ++i) {
    if (!(in >> out[i]) || !std::isfinite(out[i])) return false;
  }
  // A word left over is a failure too, so "tap 10 20 30" is refused rather than taken as (10, 20).
  std::string rest;
  return !(in >> rest);
}

}  // namespace

HeadlessHost::HeadlessHost(std::shared_ptr<Window> window) : window_(std::move(window)) {
  // Set on the shared animator, so it reaches beyond this host's window, and the destructor leaves
  // it that way.
  ViewAnimator::shared().setInterpolates(false);
  if (window_) window_->makeKeyWindow();
}

HeadlessHost::~HeadlessHost() { detachFromRunLoop(); }

void HeadlessHost::attachToRunLoop() {
  if (attached_ || !window_) return;
  attached_ = true;
  // The waiter holds the window weakly, so the run loop does not keep it alive; once the window is
  // gone a step reports false.
  std::weak_ptr<Window> weak = window_;
  platform::RunLoop::main().setWaiter(std::make_shared<IdleStepWaiter>([weak] {
    auto window = weak.lock();
    return window && window->idleQueue().runStep();
  }));
}

void HeadlessHost::detachFromRunLoop() {
  // Without this check, a host that was never attached would remove a waiter set by someone else.
  if (!attached_) return;
  attached_ = false;
  platform::RunLoop::main().setWaiter(nullptr);
}

void HeadlessHost::tap(Point location) { window_->tap(location); }

std::optional<platform::Error> HeadlessHost::tapLabel(const std::string& label) {
  window_->layoutIfNeeded();
  auto view = window_->viewWithAccessibilityLabel(label);
  if (!view) return platform::Error("ZubHeadless", 3, "no visible view labelled \"" + label + "\"");
  Point centre = view->convertPointToWindow(view->bounds().center());
  if (!window_->bounds().contains(centre)) {
    return platform::Error("ZubHeadless", 3,
                           "the view labelled \"" + label + "\" lies outside the window");
  }
  // The tap goes to whatever is on top there: a view that covers the labelled one would take it.
  if (std::shared_ptr<View> hit = window_->hitTest(centre, nullptr)) {
    auto within = [](const View* inner, const View* outer) {
      for (const View* v = inner; v != nullptr; v = v->superview().get()) {
        if (v == outer) return true;
      }
      return false;
    };
    // A hit on a part of the labelled view, or on a view around it that takes its touches, still
    // counts; a view on another branch of the tree is a cover. When nothing is hit at all, the tap
    // is sent anyway.
    if (!within(hit.get(), view.get()) && !within(view.get(), hit.get())) {
      std::string by = hit->accessibilityLabel().empty()
                           ? std::string(" by another view")
                           : " by the view labelled \"" + hit->accessibilityLabel() + "\"";
      return platform::Error("ZubHeadless", 3,
                             "the view labelled \"" + label + "\" is covered" + by);
    }
  }
  tap(centre);
  return std::nullopt;
}

void HeadlessHost::drag(Point from, Point to, int steps) {
  // At least one step, as the loop divides by steps. From y 0 to 100 in ten steps the moves go to
  // 10, 20 and so on up to 100, so the last move already reaches the point where the touch ends.
  steps = std::max(1, steps);
  window_->touchDown(from);
  for (int i = 1; i <= steps; ++i) {
    double f = static_cast<double>(i) / steps;
    window_->touchMove({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
  }
  window_->touchUp(to);
}

void HeadlessHost::scroll(Point location, double dx, double dy) {
  window_->scrollWheel(location, dx, dy);
}

void HeadlessHost::type(const std::string& text) { window_->typeText(text); }

void HeadlessHost::pressKey(const KeyChord& chord) {
  KeyEvent event = chord.press();
  // The lock states come from the window, while modifiers such as Shift come from the chord alone.
  event.modifiers |= window_->keyModifiers() & (KeyModifierCapsLock | KeyModifierNumLock);
  window_->handleKey(event);
  if (event.typesText()) {
    char32_t c = event.character;
    bool upper = (event.modifiers & KeyModifierShift) != 0;
    // In these two ranges a small letter lies 32 above its capital: "a" (97) becomes "A" (65), and
    // 0xE9 becomes 0xC9. 0xF7 is the division sign, which has no capital.
    if (upper && ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))) c -= 32;
    window_->typeText(codePointToUtf8(c));
  }
  // The release follows the typed text and carries the same modifiers as the press.
  event.pressed = false;
  window_->handleKey(event);
}

void HeadlessHost::middleClick(Point location) { window_->middleClick(location); }
void HeadlessHost::pressReturn() { window_->pressReturn(); }
void HeadlessHost::pressBackspace() { window_->pressBackspace(); }

void HeadlessHost::advance(double seconds) {
  if (seconds > 0) {
    platform::RunLoop::main().runFor(seconds);
  } else {
    // Zero or negative seconds run only what is already due.
    platform::RunLoop::main().runPending();
  }
}

namespace {

bool loadingIn(const View& view, const std::vector<HeadlessHost::ViewLoadingCheck>& checks) {
  // A hidden or nearly clear view rules out its whole subtree, whatever its subviews are loading.
  if (view.isHidden() || view.alpha() <= 0.01) return false;
  if (view.isLoadingContent()) return true;
  for (const auto& check : checks) {
    if (check(view)) return true;
  }
  for (const auto& subview : view.subviews()) {
    if (loadingIn(*subview, checks)) return true;
  }
  return false;
}

}  // namespace

void HeadlessHost::addViewLoadingCheck(ViewLoadingCheck check) {
  // An empty function is dropped here because calling it later would throw.
  if (check) viewChecks_.push_back(std::move(check));
}

void HeadlessHost::addLoadingCheck(LoadingCheck check) {
  if (check) checks_.push_back(std::move(check));
}

void HeadlessHost::addSpeakingCheck(LoadingCheck check) {
  if (check) speakingChecks_.push_back(std::move(check));
}

bool HeadlessHost::isLoadingContent() const {
  // Asked first: one yes spares the layout and the walk through the views.
  for (const auto& check : checks_) {
    if (check()) return true;
  }
  window_->layoutIfNeeded();
  return loadingIn(*window_, viewChecks_);
}

bool HeadlessHost::waitUntilLoaded(double limitSeconds) {
  auto& loop = platform::RunLoop::main();
  auto clock = platform::Clock::current();
  const double end = clock->now() + std::max(0.0, limitSeconds);
  // A tapped link asks its question on a later turn of the loop: that turn comes first.
  loop.runPending();
  bool loaded = false;
  while (true) {
    // Each round gets only the time left. With a limit of 5 s and content there at 2 s, settling
    // ends at 2.3 s, and a new load then has 2.7 s. Content that arrives at 4.9 s still gives
    // true, though settling runs past the limit.
    loaded =
        loop.runUntil([this] { return !isLoadingContent(); }, std::max(0.0, end - clock->now()));
    advance(kSettleSeconds);
    if (!loaded || clock->now() >= end || !isLoadingContent()) break;
  }
  return loaded;
}

bool HeadlessHost::waitUntilSpoken(double limitSeconds) {
  auto& loop = platform::RunLoop::main();
  loop.runPending();
  return loop.runUntil(
      [this] {
        // With no speaking checks this is true from the start.
        return std::none_of(speakingChecks_.begin(), speakingChecks_.end(),
                            [](const LoadingCheck& speaking) { return speaking(); });
      },
      std::max(0.0, limitSeconds));
}

std::optional<platform::Error> HeadlessHost::screenshot(const std::filesystem::path& path) {
  return window_->snapshot()->writePNG(path);
}

std::optional<platform::Error> HeadlessHost::runScript(const std::string& script) {
  std::istringstream lines(script);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // getline leaves the "\r" of a CRLF line ending, which would otherwise end up in labels, typed
    // text and file names.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::string command;
    // Skipped lines have already been counted, so the numbers in errors match the script's own
    // lines.
    if (!(in >> command) || command[0] == '#') continue;
    double n[4];
    if (command == "tap") {
      if (!readNumbers(in, n, 2)) return scriptError(number, "tap needs X Y");
      tap({n[0], n[1]});
    } else if (command == "tap-label") {
      std::string label;
      std::getline(in >> std::ws, label);
      // For an empty label find_last_not_of gives npos, and npos + 1 wraps to 0, so the erase does
      // nothing.
      label.erase(label.find_last_not_of(" \t") + 1);
      if (label.empty()) return scriptError(number, "tap-label needs a label");
      if (auto error = tapLabel(label)) return scriptError(number, error->description);
    } else if (command == "drag") {
      if (!readNumbers(in, n, 4)) return scriptError(number, "drag needs X1 Y1 X2 Y2");
      drag({n[0], n[1]}, {n[2], n[3]});
    } else if (command == "touch-down" || command == "touch-move" || command == "touch-up") {
      if (!readNumbers(in, n, 2)) return scriptError(number, command + " needs X Y");
      if (command == "touch-down") window_->touchDown({n[0], n[1]});
      if (command == "touch-move") window_->touchMove({n[0], n[1]});
      if (command == "touch-up") window_->touchUp({n[0], n[1]});
    } else if (command == "scroll") {
      if (!readNumbers(in, n, 4)) return scriptError(number, "scroll needs X Y DX DY");
      scroll({n[0], n[1]}, n[2], n[3]);
    } else if (command == "type") {
      // Taken from the raw line to keep its spacing: only the one space after the command goes, so
      // two spaces before "hi" type " hi".
      std::string text = line.substr(line.find("type") + 4);
      if (!text.empty() && text.front() == ' ') text.erase(0, 1);
      type(text);
    } else if (command == "return") {
      pressReturn();
    } else if (command == "backspace") {
      pressBackspace();
    } else if (command == "key") {
      // All names are parsed before the first press, so a bad one later in the line means that no
      // key is pressed.
      std::vector<KeyChord> chords;
      std::string name;
      while (in >> name) {
        auto chord = KeyChord::parse(name);
        if (!chord) return scriptError(number, "\"" + name + "\" is no key");
        chords.push_back(*chord);
      }
      if (chords.empty()) return scriptError(number, "key needs a key name");
      for (const KeyChord& chord : chords) pressKey(chord);
    } else if (command == "middle-click") {
      if (!readNumbers(in, n, 2)) return scriptError(number, "middle-click needs X Y");
      middleClick({n[0], n[1]});
    } else if (command == "wait") {
      if (!readNumbers(in, n, 1) || n[0] < 0 || n[0] > 24 * 3600) {
        return scriptError(number, "wait needs a number of seconds up to a day");
      }
      advance(n[0]);
    } else if (command == "wait-loaded") {
      if (!readNumbers(in, n, 1) || n[0] < 0 || n[0] > 24 * 3600) {
        return scriptError(number, "wait-loaded needs a number of seconds up to a day");
      }
      // Running out of time is only logged and the script goes on, unlike a bad argument, which
      // stops it.
      if (!waitUntilLoaded(n[0])) {
        ZUB_LOG_WARNING("script line %d: still loading after %g s", number, n[0]);
      }
    } else if (command == "wait-spoken") {
      if (!readNumbers(in, n, 1) || n[0] < 0 || n[0] > 24 * 3600) {
        return scriptError(number, "wait-spoken needs a number of seconds up to a day");
      }
      if (!waitUntilSpoken(n[0])) {
        ZUB_LOG_WARNING("script line %d: still speaking after %g s", number, n[0]);
      }
    } else if (command == "screenshot") {
      std::string file;
      // The name is the rest of the line, spaces included; trailing blanks stay, unlike in
      // tap-label.
      std::getline(in >> std::ws, file);
      if (file.empty()) return scriptError(number, "screenshot needs a file name");
      if (auto error = screenshot(file)) return scriptError(number, error->description);
    } else {
      return scriptError(number, "unknown command \"" + command + "\"");
    }
  }
  return std::nullopt;
}

std::optional<platform::Error> HeadlessHost::runScriptFile(const std::filesystem::path& path) {
  auto text = platform::AtomicFile::read(path);
  // A file that cannot be read gives its own error, before any command has run.
  if (!text.ok()) return text.error();
  return runScript(*text);
}

}  // namespace ui
