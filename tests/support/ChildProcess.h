#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A program the test starts, in a process group of its own, ended with its group (SIGTERM, then
// waited for; killed if it has not left after kStopLimitSeconds) when the object goes or stop()
// is called. Test thread only.
//
//   testsupport::ChildProcess bus;
//   bus.start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, pipeFd);
class ChildProcess {
 public:
  static constexpr int kStopLimitSeconds = 20;

  ChildProcess() = default;
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `argv` with the names in `unset` removed from its environment and `environment` set.
  // Its standard output goes to `outputFd` when given; its
  // standard error to the file named by ZUB_E2E_STDERR, else nowhere. Every other descriptor is
  // closed in the child except `keepFd`.
  void start(const std::vector<std::string>& argv,
             const std::vector<std::pair<std::string, std::string>>& environment, int outputFd = -1,
             int keepFd = -1, const std::vector<std::string>& unset = {});
  void stop();
  pid_t pid() const { return pid_; }
  // Whether the process still runs (it is reaped when it has ended).
  bool running();

 private:
  pid_t pid_ = -1;
};

// Reads one line from `fd` (up to a newline or the end), giving up after `seconds`.
std::string readLine(int fd, double seconds);

}  // namespace testsupport
