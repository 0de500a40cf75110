/*
 * Checks how arguments become a ZubCommandLine, and that the usage text keeps up with the script
 * commands. The parsing tests run tables of argument lists through parse(), which reports a bad
 * line in `error` and does not throw. An expected error ends the check of that row, so nothing is
 * promised about the other fields then. The last test takes its names from ui::HeadlessHost, so a
 * command added there without a word in the usage fails it.
 */
#include "app/ZubCommandLine.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "ui/HeadlessHost.h"

namespace {

TEST(ZubCommandLineTest, FlagsAndURLs) {
  struct Case {
    std::vector<std::string> arguments;
    bool demo;
    bool headless;
    std::optional<double> quitAfter;
    std::vector<std::string> urls;
    bool error;
  };
  // A value may follow its flag as the next argument or after "=". A time of 0 is valid and
  // differs from no time at all, while "-1" and "inf" are refused although they are numbers. Words
  // that are no flags are taken as URLs in their order, even plain "a" and "b".
  const Case cases[] = {
      {{}, false, false, std::nullopt, {}, false},
      {{"--demo", "--headless", "--quit-after", "2.5", "zub://query/a?question=x"},
       true,
       true,
       2.5,
       {"zub://query/a?question=x"},
       false},
      {{"--quit-after=0"}, false, false, 0.0, {}, false},
      {{"a", "b"}, false, false, std::nullopt, {"a", "b"}, false},
      {{"--quit-after"}, false, false, std::nullopt, {}, true},
      {{"--quit-after", "soon"}, false, false, std::nullopt, {}, true},
      {{"--quit-after", "-1"}, false, false, std::nullopt, {}, true},
      {{"--quit-after", "inf"}, false, false, std::nullopt, {}, true},
      {{"--unknown"}, false, false, std::nullopt, {}, true},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.arguments) joined += a + " ";
    SCOPED_TRACE(joined);
    ZubCommandLine line = ZubCommandLine::parse(c.arguments);
    EXPECT_EQ(!line.error.empty(), c.error) << line.error;
    if (c.error) continue;
    EXPECT_EQ(line.demo, c.demo);
    EXPECT_EQ(line.headless, c.headless);
    EXPECT_EQ(line.quitAfter, c.quitAfter);
    EXPECT_EQ(line.urls, c.urls);
  }
  EXPECT_TRUE(ZubCommandLine::parse({"-h"}).help);
}

TEST(ZubCommandLineTest, ScriptAndScreenshotTakeAFile) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> script;
    std::optional<std::string> screenshot;
    bool error;
  };
  // An empty value after "=" is refused just like a missing one.
  const Case cases[] = {
      {{"--script", "a.zubscript", "--screenshot", "b.png"}, "a.zubscript", "b.png", false},
      {{"--script=a.zubscript", "--screenshot=b.png"}, "a.zubscript", "b.png", false},
      {{"--script"}, std::nullopt, std::nullopt, true},
      {{"--script="}, std::nullopt, std::nullopt, true},
      {{"--screenshot"}, std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    ZubCommandLine line = ZubCommandLine::parse(c.arguments);
    EXPECT_EQ(!line.error.empty(), c.error) << line.error;
    if (c.error) continue;
    EXPECT_EQ(line.script, c.script);
    EXPECT_EQ(line.screenshot, c.screenshot);
  }
}

}  // namespace

namespace {

// --help names every command a script may use, each as a word of its own.
TEST(ZubCommandLineTest, HelpListsEveryScriptCommand) {
  const std::string usage = ZubCommandLine::usage();
  for (std::string_view command : ui::HeadlessHost::kScriptCommands) {
    SCOPED_TRACE(command);
    bool found = false;
    // Goes through every occurrence, since the first may lie inside a longer word and a later one
    // stand alone.
    for (size_t at = usage.find(command); at != std::string::npos;
         at = usage.find(command, at + 1)) {
      // A hyphen counts as part of a word, so a command "go" would not be found in "go-back". The
      // cast is needed because isalnum() is undefined for negative values of char.
      auto partOfWord = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
      };
      // At either end of the text there is no neighbour to look at, and the edge counts as a word
      // boundary.
      bool before = at > 0 && partOfWord(usage[at - 1]);
      bool after = at + command.size() < usage.size() && partOfWord(usage[at + command.size()]);
      if (!before && !after) found = true;
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
