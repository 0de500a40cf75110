#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace testsupport {

// One object that an application shows to screen readers: its accessible name and role name
// ("push button", "label", "frame": the window) and where it is on the screen, in pixels.
struct ShowingObject {
  std::string name;
  std::string role;
  int x = 0, y = 0, width = 0, height = 0;

  // Whether the screen pixel (px, py) lies within the object.
  bool contains(double px, double py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
};

// Parses the lines that tests/support/atspi-names.py --extents prints; a line that is not one
// object ("x y width height role name", tab-separated) is left out.
std::vector<ShowingObject> parseShowingObjects(const std::string& lines);

// A desktop session of the test's own, for programs shown on an X display: its own runtime,
// configuration, data and home directories under a temporary root, and its own session bus
// (dbus-daemon), whose accessibility bus launcher D-Bus activation starts when a program first
// asks for it (its socket lands in the private runtime directory, where no other test's launcher
// takes it over). The test reads what a program shows to screen readers as a screen reader does,
// over that accessibility bus (tests/support/atspi-names.py, through pyatspi). Everything it
// started ends when the object goes. Test thread only.
//
//   testsupport::PrivateDesktopSession session(display.name());
//   ASSERT_TRUE(session.ok()) << session.error();
//   process.start(argv, session.environment(), -1, -1, PrivateDesktopSession::kNotInherited);
//   session.waitForShowing("Zub", [](const auto& objects) { ... }, 60);
class PrivateDesktopSession {
 public:
  // What a program of the session must not take from the test's environment: an accessibility
  // bus of some other session.
  static const std::vector<std::string> kNotInherited;

  // Makes the directories and starts the session bus for programs on `display` (":151").
  explicit PrivateDesktopSession(std::string display);
  ~PrivateDesktopSession();
  PrivateDesktopSession(const PrivateDesktopSession&) = delete;
  PrivateDesktopSession& operator=(const PrivateDesktopSession&) = delete;

  // Whether the session bus runs; error() says why not.
  bool ok() const { return !address_.empty(); }
  const std::string& error() const { return error_; }
  // The session's root directory (its "runtime", "config", "data" and "home" are inside), where
  // a test may keep files of its own.
  const std::filesystem::path& root() const { return root_.path(); }
  const std::string& busAddress() const { return address_; }

  // The environment of a program in the session: its bus, display, home and XDG directories.
  std::vector<std::pair<std::string, std::string>> environment() const;

  // Whether the session can have an accessibility bus (at-spi2-core's launcher) and pyatspi,
  // which showingObjects() reads it with, can be loaded.
  static bool canReadAccessibleObjects();

  // The showing objects of `application` (its accessible name), depth first in reading order;
  // nothing while no application of that name is on the accessibility bus.
  std::optional<std::vector<ShowingObject>> showingObjects(const std::string& application) const;

  // Waits until the showing objects of `application` satisfy `ready` (true), or `limitSeconds`
  // have passed, a hang guard (false). What was read last goes to `last` when given.
  bool waitForShowing(const std::string& application,
                      const std::function<bool(const std::vector<ShowingObject>&)>& ready,
                      double limitSeconds, std::vector<ShowingObject>* last = nullptr) const;

 private:
  TempDir root_;
  std::string display_;
  std::string address_;
  std::string error_;
  ChildProcess bus_;
};

// Names of showing objects, one a line (what a failing test prints).
std::string describeShowingObjects(const std::vector<ShowingObject>& objects);

}  // namespace testsupport
