#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace zubrun {

struct ZubRun {
  std::vector<std::string> lines;
  int status = -1;
};

struct ZubRunOptions {
  // Extra environment settings of the run.
  std::vector<std::pair<std::string, std::string>> environment;
  // The working directory (empty: the test's own).
  std::filesystem::path directory;
  // Whether a fresh data root starts as a first launch (with the tutorial over the main screen);
  // otherwise the tutorial is marked as seen and no what's-new reply is new enough to bring the
  // what's-new page up.
  bool firstLaunch = false;
};

// Runs the built zub with `arguments` under the data root `home`, reads its standard output line
// by line, and sends it SIGTERM once a line starts with `until` (never for an empty one) or after
// `limitSeconds`, as a hang guard. A program that leaves by itself is waited for.
inline ZubRun runZub(const std::string& home, const std::vector<std::string>& arguments,
                     const std::string& until, double limitSeconds,
                     const ZubRunOptions& options = {}) {
  ZubRun run;
  const std::filesystem::path preferences =
      std::filesystem::path(home) / "library" / "Preferences" / "zub.json";
  if (!options.firstLaunch && !home.empty() && !std::filesystem::exists(preferences)) {
    std::filesystem::create_directories(preferences.parent_path());
    std::ofstream(preferences) << R"({"ZubTutorialShown": true, "ZubWhatsNewVersion": 1000000})";
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    setenv("ZUB_HOME", home.c_str(), 1);
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    std::string program = std::string(ZUB_BINARY_DIR) + "/src/zub";
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  std::string pending;
  bool signalled = false;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{pipeFds[0], POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      run.lines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      if (!signalled && !until.empty() && run.lines.back().rfind(until, 0) == 0) {
        kill(pid, SIGTERM);
        signalled = true;
      }
    }
  }
  if (!signalled) kill(pid, SIGTERM);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace zubrun
