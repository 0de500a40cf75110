#include "support/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {
namespace {

// How long a starting server may take to answer before the next number is tried; a limit against
// a server that hangs, not a wait for time to pass.
constexpr int kStartLimitMs = 30000;

// Starts Xvfb on `display`; its pid once it said it is ready, else -1.
pid_t startOn(int display) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // The server goes when the test process goes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    int ready = dup(fds[1]);  // without close-on-exec
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    std::string name = ":" + std::to_string(display);
    std::string fd = std::to_string(ready);
    execlp("Xvfb", "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
           "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  std::string said;
  pollfd wait{fds[0], POLLIN, 0};
  while (said.find('\n') == std::string::npos && poll(&wait, 1, kStartLimitMs) > 0) {
    char buffer[32];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (said.find('\n') != std::string::npos) return pid;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace

XvfbDisplay::XvfbDisplay() {
  for (int display = kFirstDisplay; display <= kLastDisplay; ++display) {
    pid_t pid = startOn(display);
    if (pid > 0) {
      pid_ = pid;
      name_ = ":" + std::to_string(display);
      return;
    }
  }
  error_ = "no Xvfb could be started on displays :" + std::to_string(kFirstDisplay) +
           " to :" + std::to_string(kLastDisplay) + " (is the xvfb package installed?)";
}

const XvfbDisplay& XvfbDisplay::shared() {
  static const XvfbDisplay* display = new XvfbDisplay();  // lives as long as the process
  return *display;
}

}  // namespace testsupport
