// Zub as Debian's own screen reader meets it: the whole program in a window on a virtual display
// (Xvfb), in a private D-Bus session with its accessibility bus, and Orca with speech-dispatcher's
// dummy voice, whose debug log says what Orca heard and what it spoke. Orca hears the keys typed
// in Zub's window and consumes its own commands (Zub never sees them), and speaks each new answer;
// it says Zub's window and its focused field when Zub starts, the character at the caret as it
// moves, and Zub's messages (here: that there is no microphone).
// The test waits for lines in Orca's log, never for time; it skips only where Orca cannot run.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/PrivateDesktopSession.h"
#include "support/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;

constexpr double kStartLimit = 90;  // Orca or Zub starting on a busy machine
constexpr double kLimit = 30;

// Runs `command` in a shell and returns its standard output.
std::string output(const std::string& command) {
  std::string result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) result += buffer;
  pclose(pipe);
  while (!result.empty() && (result.back() == '\n' || result.back() == ' ')) result.pop_back();
  return result;
}

class ZubOrcaEndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* needed : {"/usr/bin/orca", "/usr/libexec/at-spi-bus-launcher",
                               "/usr/lib/speech-dispatcher-modules/sd_dummy"}) {
      if (!fs::exists(needed)) {
        GTEST_SKIP() << needed << " is missing: Orca, speech-dispatcher and the accessibility "
                     << "bus are not installed (scripts/setup installs them)";
      }
    }
    if (std::system("/usr/bin/python3 -c 'import pyatspi, speechd' >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "Orca's Python modules (pyatspi, speechd) cannot be loaded";
    }
    const auto& server = testsupport::XvfbDisplay::shared();
    if (!server.ok()) GTEST_SKIP() << "no virtual display: " << server.error();
    display_ = server.name();

    // A private desktop session, with speech-dispatcher's dummy voice, which speaks nowhere.
    session_ = std::make_unique<testsupport::PrivateDesktopSession>(display_);
    ASSERT_TRUE(session_->ok()) << session_->error();
    for (const char* dir : {"config/speech-dispatcher", "zub/library/Preferences"}) {
      fs::create_directories(root() / dir);
    }
    std::ofstream(root() / "config/speech-dispatcher/speechd.conf")
        << "AddModule \"dummy\" \"sd_dummy\" \"\"\nDefaultModule dummy\n"
        << "LogDir \"" << (root() / "runtime").string() << "\"\n";
    std::ofstream(root() / "zub/library/Preferences/zub.json")
        << R"({"ZubTutorialShown": true, "ZubWhatsNewVersion": 1000000})";
    // A "microphone" that cannot be opened: what it records is not sound.
    std::ofstream(root() / "no-microphone.wav") << "not a recording\n";

    // Orca leaves at once where it finds another Orca of the same user (pgrep), whatever its
    // session: this one is alone in its private session, so it is shown none.
    fs::create_directories(root() / "bin");
    std::ofstream(root() / "bin/pgrep") << "#!/bin/sh\nexit 1\n";
    fs::permissions(root() / "bin/pgrep", fs::perms::owner_all);
    auto orcaSession = session_->environment();
    const char* path = std::getenv("PATH");
    orcaSession.emplace_back("PATH",
                             (root() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    orca_.start(
        {"/usr/bin/python3", std::string(ZUB_SOURCE_DIR) + "/tests/support/orca-flushed-log.py",
         "--debug-file=" + log().string()},
        orcaSession, -1, -1, testsupport::PrivateDesktopSession::kNotInherited);
    // Zub starts meanwhile (both take a while on a busy machine); it finds Orca's listeners on
    // the accessibility bus whenever they come.
    startZub();
    ASSERT_TRUE(waitForLine("SPEECH OUTPUT: 'Screen reader on.'", kStartLimit))
        << "Orca did not start\n"
        << tail();
    progress("Orca runs");
  }

  void TearDown() override {
    if (HasFailure() && session_) {
      std::cout << "Orca spoke:\n";
      for (const std::string& line : spoken()) std::cout << "  " << line << "\n";
      std::cout << "Orca's log, last lines:\n" << tail() << std::flush;
    }
    zub_.stop();
    orca_.stop();
    session_.reset();
  }

  const fs::path& root() const { return session_->root(); }

  void startZub() {
    auto environment = session_->environment();
    environment.insert(environment.end(),
                       {{"ZUB_HOME", (root() / "zub").string()},
                        {"SDL_AUDIODRIVER", "dummy"},
                        // Typed questions only: no speech model to load.
                        {"ZUB_STANDIN_RECOGNIZER", "fixed"},
                        {"ZUB_AUDIO_OUTPUT", "null"},
                        {"ZUB_AUDIO_INPUT", (root() / "no-microphone.wav").string()}});
    zub_.start({std::string(ZUB_BINARY_DIR) + "/src/zub", "--demo", "--quit-after", "600"},
               environment, -1, -1, testsupport::PrivateDesktopSession::kNotInherited);
  }

  fs::path log() const { return root() / "orca.log"; }

  std::string readLog() const {
    std::ifstream in(log());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string tail(size_t lines = 60) const {
    std::string text = readLog();
    size_t at = text.size();
    for (size_t i = 0; i <= lines && at != std::string::npos && at > 0; ++i) {
      at = text.rfind('\n', at - 1);
    }
    return at == std::string::npos ? text : text.substr(at + 1);
  }

  // Waits until the log, from `from` on, has a line holding `text`; returns where it ends (0: no).
  size_t waitForLine(const std::string& text, double seconds, size_t from = 0) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
      std::string all = readLog();
      size_t found = from < all.size() ? all.find(text, from) : std::string::npos;
      if (found != std::string::npos) {
        size_t end = all.find('\n', found);
        return end == std::string::npos ? all.size() : end;
      }
      // The log is another process's: nothing tells this one that it grew.
      if (std::chrono::steady_clock::now() >= deadline) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Waits until the names of what Zub shows to screen readers (one a line) satisfy `ready`.
  bool waitForZub(const std::function<bool(const std::string&)>& ready) const {
    return session_->waitForShowing(
        "Zub",
        [&](const std::vector<testsupport::ShowingObject>& objects) {
          std::string names;
          for (const auto& object : objects) names += object.name + "\n";
          return ready(names);
        },
        kStartLimit);
  }

  // What Orca spoke from `from` on, one line each.
  std::vector<std::string> spoken(size_t from = 0) const {
    std::vector<std::string> lines;
    std::istringstream in(readLog().substr(std::min(from, readLog().size())));
    std::string line;
    const std::string marker = "SPEECH OUTPUT: ";
    while (std::getline(in, line)) {
      size_t at = line.find(marker);
      if (at != std::string::npos) lines.push_back(line.substr(at + marker.size()));
    }
    return lines;
  }

  // Says how far the test got (seen even when the test is stopped for taking too long).
  static void progress(const std::string& step) { std::cout << "- " << step << std::endl; }

  int xdotool(const std::string& arguments) const {
    return std::system(("DISPLAY=" + display_ + " xdotool " + arguments + " >/dev/null").c_str());
  }

  // Gives Zub's window the keyboard and waits until Zub knows Orca is there.
  void focusZub() {
    const std::string window =
        output("DISPLAY=" + display_ + " timeout " + std::to_string(int(kStartLimit)) +
               " xdotool search --sync --onlyvisible --limit 1 --name '^Zub$'");
    ASSERT_FALSE(window.empty()) << "Zub's window did not appear";
    ASSERT_EQ(xdotool("mousemove --window " + window + " 100 100"), 0);
    ASSERT_EQ(xdotool("windowfocus " + window), 0);
    ASSERT_TRUE(waitForZub([](const std::string& names) {
      return names.find("Ask") != std::string::npos &&
             names.find("Speak answers") == std::string::npos;
    })) << "Zub did not hide its speaker button for Orca";
  }

  // The session outlives what runs in it.
  std::unique_ptr<testsupport::PrivateDesktopSession> session_;
  testsupport::ChildProcess orca_, zub_;
  std::string display_;
};

TEST_F(ZubOrcaEndToEndTest, OrcaHearsZubsKeysAndSpeaksItsAnswers) {
  const std::string window =
      output("DISPLAY=" + display_ + " timeout " + std::to_string(int(kStartLimit)) +
             " xdotool search --sync --onlyvisible --limit 1 --name '^Zub$'");
  ASSERT_FALSE(window.empty()) << "Zub's window did not appear";
  ASSERT_EQ(xdotool("mousemove --window " + window + " 100 100"), 0);
  ASSERT_EQ(xdotool("windowfocus " + window), 0);
  progress("Zub's window has the keyboard");

  // Keys reach Orca once Zub is on the accessibility bus and knows that Orca listens; until then
  // they go straight to the window, unheard. Zub hides its speaker button once it knows a screen
  // reader is there; it asked the registry for the key listeners before anything else on that
  // connection, so it knows them by then.
  ASSERT_TRUE(waitForZub([](const std::string& names) {
    return names.find("Ask") != std::string::npos &&
           names.find("Speak answers") == std::string::npos;
  })) << "Zub did not hide its speaker button for Orca";
  progress("Zub knows Orca is there");

  // Orca hears the keys typed in Zub's window; typing starts a question in the query field.
  ASSERT_EQ(xdotool("type 'how tall is the eiffel tower'"), 0);
  size_t heard = waitForLine("PROCESS ATSPI_KEY_PRESSED_EVENT: 'r'", kLimit);
  ASSERT_GT(heard, 0u) << "Orca heard no keys from Zub's window";
  progress("Orca heard the keys");

  // Orca's own command ("where am I", keypad Enter) is Orca's: Orca reads the query field, and
  // Zub does not send the question (which would empty the field before Orca reads it again).
  const std::string field = "entry how tall is the eiffel tower";
  ASSERT_EQ(xdotool("key KP_Enter"), 0);
  size_t consumed = waitForLine("CONSUME:  True", kLimit, heard);
  ASSERT_GT(consumed, 0u) << "Orca did not take its own command";
  size_t read = waitForLine(field, kLimit, heard);
  ASSERT_GT(read, 0u) << "Orca did not say where it is";
  ASSERT_EQ(xdotool("key KP_Enter"), 0);
  size_t again = waitForLine(field, kLimit, read);
  ASSERT_GT(again, 0u) << "the question left the field: Zub acted on Orca's key";
  progress("Orca took its own command");

  // Return sends the question; Orca speaks the answer.
  ASSERT_EQ(xdotool("key Return"), 0);
  size_t answered = waitForLine("SPEECH OUTPUT: 'notification The Eiffel Tower is 330 metres tall.",
                                kLimit, again);
  ASSERT_GT(answered, 0u) << "Orca did not speak the answer";
  progress("Orca spoke the answer");

  // The question sent, no control has the keyboard focus; Tab gives it to the first control in
  // reading order, the record button, and Orca says so.
  ASSERT_EQ(xdotool("key Tab"), 0);
  EXPECT_GT(waitForLine("SPEECH OUTPUT: 'Ask push button", kLimit, answered), 0u)
      << "Orca did not speak the record button when it took the focus";
  std::cout << "Orca spoke:\n";
  for (const std::string& line : spoken()) std::cout << "  " << line << "\n";
}

TEST_F(ZubOrcaEndToEndTest, OrcaSaysTheWindowTheCaretAndTheMessages) {
  ASSERT_NO_FATAL_FAILURE(focusZub());
  // At launch Orca says Zub's window, then the field that has the keyboard.
  size_t window = waitForLine("SPEECH OUTPUT: 'Zub frame", kStartLimit);
  ASSERT_GT(window, 0u) << "Orca did not say Zub's window";
  size_t field = waitForLine("SPEECH OUTPUT: 'Ask a question entry", kLimit, window);
  ASSERT_GT(field, 0u) << "Orca did not say the focused field";
  progress("Orca said the window and its field");

  // The caret read as it moves: the character after it (Left from the end comes before "f").
  ASSERT_EQ(xdotool("type 'abcdef'"), 0);
  size_t typed = waitForLine("SPEECH OUTPUT: 'f '", kLimit, field);
  ASSERT_GT(typed, 0u) << "Orca did not echo the keys typed in Zub's window";
  ASSERT_EQ(xdotool("key Left"), 0);
  size_t left = waitForLine("SPEECH OUTPUT: 'f'", kLimit, typed);
  EXPECT_GT(left, 0u) << "Orca did not say the character the caret came to";
  ASSERT_EQ(xdotool("key Home"), 0);
  size_t home = waitForLine("SPEECH OUTPUT: 'a'", kLimit, std::max(left, typed));
  EXPECT_GT(home, 0u) << "Orca did not say the first character";
  progress("Orca read the caret");

  // Asked by voice without a microphone: Zub says so, and Orca speaks it.
  ASSERT_EQ(xdotool("key Escape"), 0);
  ASSERT_EQ(xdotool("key Tab"), 0);
  size_t record = waitForLine("SPEECH OUTPUT: 'Ask push button", kLimit, std::max(home, typed));
  ASSERT_GT(record, 0u) << "Orca did not say the record button";
  ASSERT_EQ(xdotool("key space"), 0);
  EXPECT_GT(waitForLine("SPEECH OUTPUT: 'notification No microphone was found", kLimit, record), 0u)
      << "Orca did not speak that there is no microphone";
  std::cout << "Orca spoke:\n";
  for (const std::string& line : spoken()) std::cout << "  " << line << "\n";
}

}  // namespace
