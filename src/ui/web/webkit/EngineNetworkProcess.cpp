#include "ui/web/webkit/EngineNetworkProcess.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ui {
namespace {

// The kernel keeps 15 characters of a command's name.
constexpr const char* kName = "WebKitNetworkPr";

// The parent and the command name of process `pid`, when it runs (and is no zombie).
bool readProcess(pid_t pid, pid_t& parent, std::string& name) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  size_t open = text.find('(');
  size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 > text.size()) {
    return false;
  }
  name = text.substr(open + 1, close - open - 1);
  char state = 0;
  std::istringstream rest(text.substr(close + 2));
  rest >> state >> parent;
  return !rest.fail() && state != 'Z';
}

bool isOurs(pid_t pid) {
  pid_t parent = 0;
  std::string name;
  return readProcess(pid, parent, name) && parent == getpid() && name == kName;
}

}  // namespace

EngineNetworkProcess::~EngineNetworkProcess() { forget(); }

void EngineNetworkProcess::forget() {
  if (process_ >= 0) close(process_);
  process_ = -1;
  pid_ = 0;
}

std::optional<pid_t> EngineNetworkProcess::find() {
  // The one held, while it still runs.
  if (process_ >= 0) {
    if (syscall(SYS_pidfd_send_signal, process_, 0, nullptr, 0) == 0 && isOurs(pid_)) return pid_;
    forget();
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::string number = entry.path().filename();
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(number));
    if (!isOurs(pid)) continue;
    int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (process < 0) continue;
    // Still ours once held: the handle is on the process that was looked at.
    if (!isOurs(pid)) {
      close(process);
      continue;
    }
    pid_ = pid;
    process_ = process;
    return pid_;
  }
  return std::nullopt;
}

bool EngineNetworkProcess::kill() {
  if (process_ < 0) return false;
  bool sent = syscall(SYS_pidfd_send_signal, process_, SIGKILL, nullptr, 0) == 0;
  forget();
  return sent;
}

}  // namespace ui
