#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace testsupport {

// An `xdg-open` of the test's own, first on PATH while the object lives: it writes each argument
// it is started with on a line of its record instead of opening anything, so a test sees exactly
// what the program handed to the desktop, and then exits as told (0 unless exitWith,
// dieBySignal or holdUntilReleased says otherwise). Test thread only.
//
//   testsupport::FakeXdgOpen desktop;
//   ui::Application::shared().openURL("mailto:a@example.org");
//   ... desktop.recorded() == {"mailto:a@example.org"} once the child has run
class FakeXdgOpen {
 public:
  FakeXdgOpen() {
    std::filesystem::path script = directory_.path() / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                          << record().string() << "'; done\nstatus=$(cat '" << status().string()
                          << "' 2>/dev/null)\n[ \"$status\" = kill ] && kill -KILL $$\n"
                          << "if [ \"$status\" = hold ]; then\n"
                          << "  while [ ! -e '" << released().string()
                          << "' ]; do sleep 0.05; done\n"
                          << "  exit 0\nfi\n"
                          << "exit ${status:-0}\n";
    chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    environment_.set("PATH", directory_.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
  }

  std::filesystem::path record() const { return directory_.path() / "record"; }

  // How the next starts end: with exit status `code` (xdg-open says 3 when no program handles
  // the link, 4 when the one it started failed), or killed by a signal.
  void exitWith(int code) { std::ofstream(status()) << code; }
  void dieBySignal() { std::ofstream(status()) << "kill"; }
  // The next starts keep running (as xdg-open does while some browsers run) until release().
  void holdUntilReleased() { std::ofstream(status()) << "hold"; }
  void release() { std::ofstream(released()) << "go"; }

  // The arguments recorded so far, one per start and argument.
  std::vector<std::string> recorded() const {
    std::vector<std::string> lines;
    std::ifstream in(record());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path status() const { return directory_.path() / "status"; }
  std::filesystem::path released() const { return directory_.path() / "released"; }

  TempDir directory_;
  ScopedEnvironment environment_;
};

}  // namespace testsupport
