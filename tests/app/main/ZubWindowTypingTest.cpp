// Typing a question in a real window: Zub runs on a virtual display of the test's own (Xvfb), the
// physical keyboard (xdotool's, through the X server and SDL's text input) types a question with
// nothing focused first, Return asks it, and it is answered and kept in the store. The window
// carries the mascot as its icon and cannot be resized.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubRunSupport.h"
#include "app/models/ZubAnswer.h"
#include "support/TempDir.h"

namespace {

// An X server without a screen of its own, on a display number it picks, for the object's life.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 3);
      if (fds[0] != 3) close(fds[0]);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd entry{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&entry, 1, 20000) > 0) {
      char buffer[32];
      ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (size_t end = number.find('\n'); end != std::string::npos) {
      name_ = ":" + number.substr(0, end);
    }
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Runs a command on `display`; its exit status.
int run(const std::string& display, const std::string& command) {
  std::string line = "export DISPLAY=" + display + "; " + command;
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ZubWindowTypingTest, AQuestionTypedOnThePhysicalKeyboardIsAskedAndAnswered) {
  if (std::system("command -v xdotool >/dev/null && command -v Xvfb >/dev/null") != 0) {
    GTEST_SKIP() << "Xvfb or xdotool is missing (scripts/setup installs them)";
  }
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  testsupport::TempDir home;
  // The display's libraries, which SDL loads and unloads again, keep a few allocations that the
  // leak checker can no longer name (nor be told to pass over); runs without a window keep
  // checking. Its life is long enough for a start under the thread checker on a busy machine.
  zubrun::ZubProcess zub(
      home.path().string(),
      {"--demo", "--quit-after", "90", "--screenshot", (home.path() / "typed.png").string()},
      {{"DISPLAY", display.name()},
       {"ZUB_AUDIO_OUTPUT", "null"},
       {"ASAN_OPTIONS", "detect_leaks=0"}});
  // The window appears and is mapped (a hang guard, not a wait for time to pass): X refuses the
  // focus to a window that is not viewable yet, and a window is named before it is mapped. Then
  // the keyboard goes to it, with nothing in it focused.
  ASSERT_EQ(run(display.name(),
                "timeout 60 xdotool search --sync --onlyvisible --name '^Zub$' windowfocus --sync"),
            0);
  // The window shows the mascot as its icon, and its size cannot be changed: the smallest and
  // the largest size it allows are one.
  EXPECT_EQ(run(display.name(),
                "xprop -id $(xdotool search --name '^Zub$' | head -1) _NET_WM_ICON "
                "| grep -qE 'Icon \\(64 x 64\\)|= 64, 64,'"),
            0);
  EXPECT_EQ(run(display.name(),
                "hints=$(xprop -id $(xdotool search --name '^Zub$' | head -1) WM_NORMAL_HINTS); "
                "min=$(echo \"$hints\" | sed -n 's/.*minimum size: //p'); "
                "max=$(echo \"$hints\" | sed -n 's/.*maximum size: //p'); "
                "[ -n \"$min\" ] && [ \"$min\" = \"$max\" ]"),
            0);
  ASSERT_EQ(run(display.name(),
                "xdotool type --delay 20 'How tall is the Eiffel Tower' && xdotool key Return"),
            0);
  // It leaves by itself (--quit-after), with the window's last picture written.
  EXPECT_EQ(zub.wait(), 0);
  EXPECT_TRUE(std::filesystem::exists(home.path() / "typed.png"));

  std::shared_ptr<ZubAnswer> asked;
  for (const auto& answer : zubrun::storedAnswers(home.path())) {
    if (answer->inputText() == "How tall is the Eiffel Tower") asked = answer;
  }
  ASSERT_TRUE(asked) << "the typed question was not asked";
  EXPECT_EQ(asked->speechText(), "The Eiffel Tower is 330 metres tall.");
}

}  // namespace
