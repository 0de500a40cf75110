#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The web engine's web processes among this process's descendants (the sandbox's processes sit
// between), by their command name. Test thread only.
inline std::vector<pid_t> engineWebProcesses() {
  std::map<pid_t, std::vector<pid_t>> children;
  std::map<pid_t, std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t open = text.find('(');
    size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > text.size())
      continue;
    pid_t pid = std::stoi(name);
    names[pid] = text.substr(open + 1, close - open - 1);
    char state = 0;
    pid_t parent = 0;
    std::istringstream rest(text.substr(close + 2));
    rest >> state >> parent;
    // A process that has ended but is not yet reaped counts no more.
    if (state != 'Z') children[parent].push_back(pid);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> pending = children[getpid()];
  while (!pending.empty()) {
    pid_t pid = pending.back();
    pending.pop_back();
    // The kernel keeps 15 characters of the name: "WebKitWebProces".
    if (names[pid].rfind("WebKitWebProces", 0) == 0) found.push_back(pid);
    for (pid_t child : children[pid]) pending.push_back(child);
  }
  return found;
}

}  // namespace testsupport
