#include "support/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <vector>

namespace testsupport {
namespace {

// How long a starting server may take to answer before the next number is tried; a limit against
// a server that hangs, not a wait for time to pass.
constexpr int kStartLimitMs = 30000;

// Whether a server answers on the socket file of `display`. That file is how processes in other
// network namespaces (a sandboxed web process, a test in a namespace of its own) reach a server,
// and it is one for every namespace, while the abstract socket by which a starting server finds
// its number taken is one per namespace.
bool answersOnFile(int display) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return true;  // cannot tell: not this number
  bool answers = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ||
                 (errno != ENOENT && errno != ECONNREFUSED);
  close(probe);
  return answers;
}

// A lock on `display` among the test processes of this machine, in whatever network namespace,
// or -1 when another holds it. Xvfb started with -displayfd keeps no lock file of its own.
int lockNumber(int display) {
  std::string path = "/tmp/.zub-xvfb-" + std::to_string(display) + ".lock";
  int lock = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock < 0) return -1;
  if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    close(lock);
    return -1;
  }
  return lock;
}

// Starts Xvfb on `display`; its pid once it said it is ready, else -1. The server holds `lock`
// for as long as it runs (it ends after the test process, and removes its socket file as it
// ends: no other server may take the number before).
pid_t startOn(int display, int lock) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // The server goes when the test process goes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    int ready = dup(fds[1]);  // without close-on-exec
    int held = dup(lock);     // without close-on-exec: the same lock, held by the server
    (void)held;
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
    int lock = lockNumber(display);
    if (lock < 0) continue;
    pid_t pid = answersOnFile(display) ? -1 : startOn(display, lock);
    // Held by the server from now on (and by this process, for as long as it runs).
    if (pid > 0) {
      pid_ = pid;
      name_ = ":" + std::to_string(display);
      return;
    }
    close(lock);
  }
  error_ = "no Xvfb could be started on displays :" + std::to_string(kFirstDisplay) +
           " to :" + std::to_string(kLastDisplay) + " (is the xvfb package installed?)";
}

const XvfbDisplay& XvfbDisplay::shared() {
  static const XvfbDisplay* display = new XvfbDisplay();  // lives as long as the process
  return *display;
}

}  // namespace testsupport
