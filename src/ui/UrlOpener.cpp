#include "ui/UrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "ui/web/WebEngineLoader.h"

namespace ui {

namespace {

// How soon the end of xdg-open is first looked for, and how rarely at most (seconds).
constexpr double kFirstLook = 0.05;
constexpr double kLatestLook = 1;

// Looks on the main loop, more and more rarely, for the end of the child `pid`, reaps it and
// reports the outcome. No thread waits for it: a process that leaves while it still runs leaves
// nothing behind that could report into the process's last moments.
void watchChild(pid_t pid, UrlOpener::Outcome outcome, double interval) {
  platform::RunLoop::main().postAfter(interval, [pid, outcome, interval] {
    int status = 0;
    pid_t reaped = 0;
    do {
      reaped = waitpid(pid, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0) {
      watchChild(pid, outcome, std::min(2 * interval, kLatestLook));
      return;
    }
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
    if (outcome) outcome(opened);
  });
}

}  // namespace

bool XdgUrlOpener::open(const std::string& url, Outcome outcome) {
  std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()),
                             nullptr};
  std::vector<std::string> environment = WebEngineLoader::childEnvironment();
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) {
    ZUB_LOG_WARNING("cannot start xdg-open: error %d", rc);
    return false;
  }
  watchChild(pid, std::move(outcome), kFirstLook);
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
