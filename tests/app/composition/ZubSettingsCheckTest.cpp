// Every setting zub reads is listed by --help, and one that cannot be used is reported by name with
// what to do, before anything uses it.
#include "app/composition/ZubSettingsCheck.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/ZubCommandLine.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Stands in for the process environment, giving a null pointer for a name that is not in the map.
// The lambda keeps its own copy of the map, so callers may pass a temporary, and the returned
// pointers stay good as long as the function object does.
ZubSettingsCheck::Environment environmentOf(const std::map<std::string, std::string>& settings) {
  return [settings](const char* name) -> const char* {
    auto found = settings.find(name);
    return found == settings.end() ? nullptr : found->second.c_str();
  };
}

class ZubSettingsCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four bytes are no playable recording, yet the usable settings below include this file, so
    // the check is not expected to judge the audio itself.
    std::ofstream(dir_ / "question.wav") << "RIFF";
    // Plays two parts: a readable file where one is wanted, and something that is not a directory
    // where a directory is wanted.
    std::ofstream(dir_ / "plain") << "x";
    // The strings folder is part of what a resource directory needs. The message for an unusable
    // one names it.
    fs::create_directories(dir_ / "resources" / "strings");
  }
  testsupport::TempDir dir_;
};

TEST_F(ZubSettingsCheckTest, UsableSettingsAndUnsetOnesAreNoProblem) {
  const std::map<std::string, std::string> usable = {
      {"ZUB_HOME", (dir_ / "new" / "home").string()},
      {"ZUB_SERVICE_URL", "https://answers.example.com/app-service/"},
      {"ZUB_METRICS_URL", "http://127.0.0.1:8080/metrics"},
      {"ZUB_SEARCH_URL", "http://search.example.com"},
      {"ZUB_CA_FILE", (dir_ / "plain").string()},
      {"ZUB_LOCATION", "51.5074,-0.1278"},
      {"ZUB_AUDIO_INPUT", (dir_ / "question.wav").string()},
      {"ZUB_AUDIO_OUTPUT", (dir_ / "played.wav").string()},
      {"ZUB_RESOURCES", (dir_ / "resources").string()},
      {"ZUB_MAP_TILES", "https://tile.example.org/{z}/{x}/{y}.png"},
      {"ZUB_DIRECTIONS_URL", "https://maps.example.org"},
      {"ZUB_ONSCREEN_KEYBOARD", "1"},
      {"ZUB_LOG_LEVEL", "warning"},
  };
  EXPECT_TRUE(ZubSettingsCheck::problems(environmentOf(usable)).empty());
  EXPECT_TRUE(ZubSettingsCheck::problems(environmentOf({})).empty());
  EXPECT_TRUE(ZubSettingsCheck::problems(
                  environmentOf({{"ZUB_AUDIO_OUTPUT", "null"}, {"ZUB_LOCATION", ""}}))
                  .empty());
}

TEST_F(ZubSettingsCheckTest, EachUnusableSettingGetsOneMessageThatSaysWhatToDo) {
  struct Case {
    const char* name;
    std::string value;
    const char* advice;  // part of what the message says to do
  };
  // Several values miss by one detail. A latitude of 91 is beyond 90, "51.5;-0.1" has the wrong
  // separator, the second tile template lacks its y part, and "plain/below" would need a directory
  // inside a regular file. Where a setting appears more than once, the advice can differ with what
  // is wrong, as with plain http and a missing scheme.
  const Case cases[] = {
      {"ZUB_HOME", (dir_ / "plain").string(), "point it at a directory"},
      {"ZUB_HOME", (dir_ / "plain" / "below").string(), "point it at a directory"},
      {"ZUB_SERVICE_URL", "answers.example.com", "https://host/app-service/"},
      {"ZUB_SERVICE_URL", "http://answers.example.com/app-service/", "plain http only"},
      {"ZUB_SERVICE_URL", "ftp://answers.example.com/", "https://host/app-service/"},
      {"ZUB_METRICS_URL", "not a url", "https://host/metrics"},
      {"ZUB_SEARCH_URL", "mailto:search@example.com", "https://search.example.com"},
      {"ZUB_CA_FILE", (dir_ / "missing.pem").string(), "PEM file"},
      {"ZUB_CA_FILE", dir_.path().string(), "PEM file"},
      {"ZUB_LOCATION", "London", "latitude,longitude"},
      {"ZUB_LOCATION", "91,0", "latitude,longitude"},
      {"ZUB_LOCATION", "51.5;-0.1", "latitude,longitude"},
      {"ZUB_AUDIO_INPUT", (dir_ / "missing.wav").string(), "16 kHz mono"},
      {"ZUB_AUDIO_OUTPUT", (dir_ / "no" / "such" / "out.wav").string(), "directory that exists"},
      {"ZUB_AUDIO_OUTPUT", dir_.path().string(), "directory that exists"},
      {"ZUB_RESOURCES", (dir_ / "plain").string(), "strings/"},
      {"ZUB_MAP_TILES", "https://tile.example.org/{z}/{x}.png", "{z}/{x}/{y}.png"},
      {"ZUB_MAP_TILES", "http://tile.example.org/{z}/{x}/{y}.png", "plain http only"},
      {"ZUB_MAP_TILES", "tile.example.org", "URL template"},
      {"ZUB_DIRECTIONS_URL", "maps.example.org", "https://maps.example.com"},
      {"ZUB_DIRECTIONS_URL", "javascript:alert(1)", "https://maps.example.com"},
      {"ZUB_ONSCREEN_KEYBOARD", "yes", "give 1"},
      {"ZUB_LOG_LEVEL", "loud", "warning, info"},
      {"ZUB_LOG_LEVEL", "WARN", "warning, info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // The setting under test is the only one present, so the single message expected can come from
    // nothing else.
    std::vector<std::string> problems =
        ZubSettingsCheck::problems(environmentOf({{c.name, c.value}}));
    // An assertion that stops the test, because the checks after it read problems[0].
    ASSERT_EQ(problems.size(), 1u);
    // A result of 0 from rfind limited to position 0 means that the message begins with the
    // setting's name.
    EXPECT_EQ(problems[0].rfind(c.name, 0), 0u) << problems[0];
    EXPECT_NE(problems[0].find("\"" + c.value + "\""), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find(c.advice), std::string::npos) << problems[0];
    // Each problem has to fit on one line of output.
    EXPECT_EQ(problems[0].find('\n'), std::string::npos);
  }
  // Several at once: one message each.
  EXPECT_EQ(ZubSettingsCheck::problems(environmentOf({{"ZUB_LOCATION", "x"},
                                                      {"ZUB_SERVICE_URL", "y"},
                                                      {"ZUB_AUDIO_INPUT", "/no/such.wav"}}))
                .size(),
            3u);
}

// The log says errors only unless ZUB_LOG_LEVEL asks for more (the metrics library's warnings
// about uploads, for one); a value that names no level leaves it quiet.
TEST_F(ZubSettingsCheckTest, TheLogLevelIsErrorsUnlessTheSettingRaisesIt) {
  // The name "loud" is also among the unusable settings above: it is reported there and gives
  // Error here. A new level therefore has to be known to both functions, or it would be reported
  // as a problem while taking effect, or the reverse.
  const std::pair<std::map<std::string, std::string>, platform::LogLevel> cases[] = {
      {{}, platform::LogLevel::Error},
      {{{"ZUB_LOG_LEVEL", ""}}, platform::LogLevel::Error},
      {{{"ZUB_LOG_LEVEL", "error"}}, platform::LogLevel::Error},
      {{{"ZUB_LOG_LEVEL", "warning"}}, platform::LogLevel::Warning},
      {{{"ZUB_LOG_LEVEL", "info"}}, platform::LogLevel::Info},
      {{{"ZUB_LOG_LEVEL", "debug"}}, platform::LogLevel::Debug},
      {{{"ZUB_LOG_LEVEL", "verbose"}}, platform::LogLevel::Verbose},
      {{{"ZUB_LOG_LEVEL", "loud"}}, platform::LogLevel::Error},
  };
  for (const auto& [settings, level] : cases) {
    // The first entry may be read only when the map has one, hence the test for the unset case.
    SCOPED_TRACE(settings.empty() ? "unset" : settings.begin()->second);
    EXPECT_EQ(ZubSettingsCheck::logLevel(environmentOf(settings)), level);
  }
}

// Zub's data goes only where this user alone may write: never into a folder others share (it
// once fell back to /tmp without HOME), never into a directory or store of another user's.
TEST_F(ZubSettingsCheckTest, DataGoesOnlyWhereThisUserAloneWrites) {
  const fs::path home = dir_ / "home";
  fs::create_directories(home);
  auto problem = [](std::map<std::string, std::string> environment) {
    return ZubSettingsCheck::dataDirectoryProblem(environmentOf(environment));
  };
  // Where it is asked for, or under HOME: fine, whether made yet or not.
  EXPECT_EQ(problem({{"HOME", home.string()}}), "");
  // ZUB_HOME is enough by itself, with neither HOME nor the XDG directories given.
  EXPECT_EQ(problem({{"ZUB_HOME", (dir_ / "zub").string()}}), "");
  // With both XDG directories given, HOME is not needed either.
  EXPECT_EQ(problem({{"XDG_DATA_HOME", (dir_ / "d").string()},
                     {"XDG_CACHE_HOME", (dir_ / "c").string()}}),
            "");

  // No HOME, nor both XDG directories (relative ones do not count): refused.
  for (const auto& environment : std::vector<std::map<std::string, std::string>>{
           {},
           {{"XDG_DATA_HOME", (dir_ / "d").string()}},
           {{"HOME", "relative/home"}},
           {{"XDG_DATA_HOME", "d"}, {"XDG_CACHE_HOME", "c"}}}) {
    // One XDG directory alone does not do, since the other kind of data would still need HOME.
    // Relative paths are treated as if they were not set, which is why the message is the same for
    // all four.
    std::string text = problem(environment);
    EXPECT_EQ(text.rfind("HOME is not set", 0), 0u) << text;
  }

  // Directories and a store others may write are refused, one by one.
  struct Case {
    fs::path place;
    bool file;
    fs::perms perms;
  };
  const fs::path root = dir_ / "root";
  // The first three places are reached through ZUB_HOME and the last two through HOME, which also
  // pins the default folders below it. Write permission for others is enough to be refused, even
  // where they can neither read nor enter.
  const Case cases[] = {
      {root, false, fs::perms::all},
      {root / "caches", false, fs::perms::owner_all | fs::perms::others_write},
      {root / "support" / "Zub.cd.sqlite", true, fs::perms::owner_read | fs::perms::others_write},
      {home / ".local" / "share" / "zub", false, fs::perms::all},
      {home / ".cache" / "zub", false, fs::perms::all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place.string());
    // Anything left by the case before would be checked too and could be the one reported, so
    // every case builds its tree afresh.
    fs::remove_all(root);
    fs::remove_all(home / ".local");
    fs::remove_all(home / ".cache");
    // For a file only the folders above it are made here. The file itself is written next.
    fs::create_directories(c.file ? c.place.parent_path() : c.place);
    if (c.file) std::ofstream(c.place) << "x";
    // Set explicitly, because the process's umask may strip the write bits from whatever is newly
    // created.
    fs::permissions(c.place, c.perms);
    // A place under root needs ZUB_HOME to be looked at, and the others need HOME without it.
    std::string text = problem(c.place.string().find(root.string()) == 0
                                   ? std::map<std::string, std::string>{{"ZUB_HOME", root.string()}}
                                   : std::map<std::string, std::string>{{"HOME", home.string()}});
    // The message must quote the very place that is open to others, not just the top directory it
    // was found under.
    EXPECT_NE(text.find("\"" + c.place.string() + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("may be written by other users"), std::string::npos) << text;
    fs::permissions(c.place, fs::perms::owner_all);
    EXPECT_EQ(problem({{"ZUB_HOME", root.string()}, {"HOME", home.string()}}), "");
  }

  // One made by another user (a test running as root can make one).
  if (::geteuid() == 0) {
    // Clears what the last case left, so that ownership is the only thing wrong with the new tree.
    fs::remove_all(root);
    fs::create_directories(root / "support");
    // Giving a directory away takes privileges, hence the check for root around this block. Any id
    // other than the running user's 0 would do. If the call fails the test stops, as the message
    // below could not be expected.
    ASSERT_EQ(::chown((root / "support").c_str(), 65534, 65534), 0);
    std::string text = problem({{"ZUB_HOME", root.string()}});
    EXPECT_NE(text.find("belongs to another user"), std::string::npos) << text;
  }
}

TEST(ZubUsageTest, HelpListsEverySettingTheProgramReads) {
  // Every "ZUB_..." name in the program's sources, and in the stand-in services that --demo
  // runs inside it, is a setting, except the keychain account and the window property a pasted
  // clipboard is read into.
  const std::set<std::string> notSettings = {"ZUB_IDENTIFIER", "ZUB_CLIPBOARD"};
  std::set<std::string> settings;
  std::vector<fs::directory_entry> files;
  for (const char* folder : {"src", "tools/standin"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(ZUB_SOURCE_DIR) / folder))
      files.push_back(entry);
  }
  for (const auto& entry : files) {
    // The recursive walk also yields the directories themselves, which have no text to read.
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    // Here at is the position of the opening quote, so the name starts one further on. For
    // "ZUB_HOME" with the quote at 0, the first character outside the name is the closing quote at
    // 9, and 9 - 0 - 1 gives the 8 letters.
    for (size_t at = source.find("\"ZUB_"); at != std::string::npos;
         at = source.find("\"ZUB_", at + 1)) {
      size_t end = source.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_", at + 1);
      // A literal that goes on with something else, such as a space or a digit, is not a bare name
      // and is passed over.
      if (end == std::string::npos || source[end] != '"') continue;
      std::string setting = source.substr(at + 1, end - at - 1);
      if (!notSettings.count(setting)) settings.insert(setting);
    }
  }
  // If the walk found nothing, the loop below would pass without checking anything. This makes a
  // wrong folder or a broken search fail.
  ASSERT_GT(settings.size(), 8u);
  const std::string usage = ZubCommandLine::usage();
  for (const std::string& setting : settings) {
    // The spaces around the name keep a setting from being found inside a longer one that begins
    // with the same letters.
    EXPECT_NE(usage.find("  " + setting + " "), std::string::npos) << setting;
  }
  for (const char* flag :
       {"--demo", "--headless", "--script", "--screenshot", "--quit-after", "--help"}) {
    EXPECT_NE(usage.find(flag), std::string::npos) << flag;
  }
}

}  // namespace
