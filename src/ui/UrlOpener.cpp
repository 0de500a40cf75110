#include "ui/UrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "platform/RunLoop.h"

extern char** environ;

namespace ui {

bool XdgUrlOpener::open(const std::string& url, Outcome outcome) {
  std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()),
                             nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    ZUB_LOG_WARNING("cannot start xdg-open: error %d", rc);
    return false;
  }
  std::thread([pid, outcome = std::move(outcome)]() mutable {
    int status = 0;
    pid_t reaped = 0;
    do {
      reaped = waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    bool opened = reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!opened) {
      std::string why = "it could not be waited for";
      if (reaped == pid && WIFEXITED(status)) {
        why = "exit status " + std::to_string(WEXITSTATUS(status));
      } else if (reaped == pid && WIFSIGNALED(status)) {
        why = "signal " + std::to_string(WTERMSIG(status));
      }
      // The link itself is not logged: it may carry what the user would not have in a log.
      ZUB_LOG_WARNING("xdg-open did not open a link (%s)", why.c_str());
    }
    if (outcome) {
      platform::RunLoop::main().post([outcome = std::move(outcome), opened] { outcome(opened); });
    }
  }).detach();
  return true;
}

bool XdgUrlOpener::isAvailable() const {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    auto candidate = std::filesystem::path(dir) / "xdg-open";
    if (access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool RecordingUrlOpener::open(const std::string& url, Outcome outcome) {
  opened.push_back(url);
  if (!succeed) return false;
  if (outcome) {
    platform::RunLoop::main().post(
        [outcome = std::move(outcome), result = opens] { outcome(result); });
  }
  return true;
}

}  // namespace ui
