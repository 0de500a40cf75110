#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

// A process below this one, with its command name as the kernel keeps it (15 characters).
struct Descendant {
  pid_t pid;
  std::string name;
};

// This process's descendants as /proc has them now: the engine's processes, and the sandbox's
// processes that hold them. A process that has ended but is not yet reaped counts no more, nor
// do its children.
inline std::vector<Descendant> descendantProcesses() {
  std::map<pid_t, std::vector<pid_t>> children;
  std::map<pid_t, std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    // A line read as a stream: the read of a process that has just ended fails, which a
    // stream takes as the end (a buffer iterator would throw).
    std::string text;
    std::getline(stat, text);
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
    if (state != 'Z') children[parent].push_back(pid);
  }
  std::vector<Descendant> found;
  std::vector<pid_t> pending = children[getpid()];
  while (!pending.empty()) {
    pid_t pid = pending.back();
    pending.pop_back();
    found.push_back({pid, names[pid]});
    for (pid_t child : children[pid]) pending.push_back(child);
  }
  return found;
}

// The web engine's web processes among this process's descendants (the sandbox's processes sit
// between), by their command name. Test thread only.
// `name`: the engine's network process instead ("WebKitNetworkPr").
inline std::vector<pid_t> engineWebProcesses(const std::string& name = "WebKitWebProces") {
  std::vector<pid_t> found;
  for (const Descendant& process : descendantProcesses()) {
    // The kernel keeps 15 characters of the name: "WebKitWebProces".
    if (process.name.rfind(name, 0) == 0) found.push_back(process.pid);
  }
  return found;
}

// The web engine's web processes among this process's descendants (under the sandbox too), and
// the most memory each has held (its peak resident set), watched on a thread of its own while
// the object lives. Test thread only, but for the watching thread.
//
//   testsupport::WebProcessMemory memory;
//   ... the page runs ...
//   EXPECT_LE(memory.peakBytes(), budget);
class WebProcessMemory {
 public:
  // `name`: the command name of the processes watched (the network process's, say).
  explicit WebProcessMemory(std::string name = "WebKitWebProces")
      : name_(std::move(name)), watcher_([this] { watch(); }) {}
  ~WebProcessMemory() {
    stop_ = true;
    watcher_.join();
  }
  WebProcessMemory(const WebProcessMemory&) = delete;
  WebProcessMemory& operator=(const WebProcessMemory&) = delete;

  // The largest peak resident set any web process has had, in bytes.
  uint64_t peakBytes() {
    sample();
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t most = 0;
    for (const auto& [pid, bytes] : peaks_) most = std::max(most, bytes);
    return most;
  }
  // How many web processes have been seen.
  size_t processesSeen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peaks_.size();
  }

 private:
  static uint64_t peakOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
  }

  void sample() {
    for (pid_t pid : engineWebProcesses(name_)) {
      uint64_t peak = peakOf(pid);
      std::lock_guard<std::mutex> lock(mutex_);
      peaks_[pid] = std::max(peaks_[pid], peak);
    }
  }

  void watch() {
    while (!stop_) {
      sample();
      // Measuring, not waiting: a process's peak is kept by the kernel, so a sample now and then
      // misses nothing but the last moments of a process that is ended between two.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string name_;
  std::mutex mutex_;
  std::map<pid_t, uint64_t> peaks_;
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

}  // namespace testsupport
