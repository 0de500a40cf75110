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
// what the program handed to the desktop. Test thread only.
//
//   testsupport::FakeXdgOpen desktop;
//   ui::Application::shared().openURL("mailto:a@example.org");
//   ... desktop.recorded() == {"mailto:a@example.org"} once the child has run
class FakeXdgOpen {
 public:
  FakeXdgOpen() {
    std::filesystem::path script = directory_.path() / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                          << record().string() << "'; done\n";
    chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    environment_.set("PATH", directory_.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
  }

  std::filesystem::path record() const { return directory_.path() / "record"; }

  // The arguments recorded so far, one per start and argument.
  std::vector<std::string> recorded() const {
    std::vector<std::string> lines;
    std::ifstream in(record());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  TempDir directory_;
  ScopedEnvironment environment_;
};

}  // namespace testsupport
