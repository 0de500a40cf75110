#include "ui/UrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "ui/web/WebEngineLoader.h"

namespace ui {

bool XdgUrlOpener::open(const std::string& url) {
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
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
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

}  // namespace ui
