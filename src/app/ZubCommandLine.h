#pragma once

#include <optional>
#include <string>
#include <vector>

// The command line of `zub`: flags, then "zub" URLs handled as if another application had
// opened them. Any thread.
//
//   ZubCommandLine line = ZubCommandLine::parse(argc, argv);
//   if (!line.error.empty()) { fprintf(stderr, "%s\n%s", line.error.c_str(), usage); }
struct ZubCommandLine {
  bool help = false;
  bool demo = false;
  bool headless = false;
  // A host script run against the screen (tap, drag, scroll, type, ...), and a PNG of the window
  // written on leaving.
  std::optional<std::string> script;
  std::optional<std::string> screenshot;
  // Leave cleanly after this many seconds.
  std::optional<double> quitAfter;
  std::vector<std::string> urls;
  // Empty, or why the line cannot be used.
  std::string error;

  static ZubCommandLine parse(int argc, const char* const* argv);
  static ZubCommandLine parse(const std::vector<std::string>& arguments);
  static const char* usage();
};
