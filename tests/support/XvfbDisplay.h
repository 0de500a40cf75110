#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

// A private X server (Xvfb) for tests that show web pages: CI has no display, so every such test
// brings its own. The server takes the first free display number from :151 upward: one that no
// other test's server holds (a lock of ours per number, kept until the server has ended, in
// whatever network namespace the test runs) and on whose socket file nothing answers (a socket
// file is shared by every network namespace, and a sandboxed web process reaches its display
// only through it). It says when it is ready through -displayfd (nothing waits for time to
// pass), and ends with the test process (it is told so by the kernel when the process goes, even
// when killed), so that toolkits connected to it never see it vanish. Test thread only.
//
//   const testsupport::XvfbDisplay& display = testsupport::XvfbDisplay::shared();
//   ASSERT_TRUE(display.ok()) << display.error();
//   environment.set("DISPLAY", display.name());
class XvfbDisplay {
 public:
  static constexpr int kFirstDisplay = 151;
  static constexpr int kLastDisplay = 199;

  // The process's server, started on first use.
  static const XvfbDisplay& shared();

  bool ok() const { return pid_ > 0; }
  // ":151", say.
  const std::string& name() const { return name_; }
  // Why there is no server.
  const std::string& error() const { return error_; }

 private:
  XvfbDisplay();

  pid_t pid_ = -1;
  std::string name_;
  std::string error_;
};

}  // namespace testsupport
