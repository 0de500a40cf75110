#pragma once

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
#include <vector>

namespace testsupport {

// The web engine's web processes among this process's descendants (under the sandbox too), and
// the most memory each has held (its peak resident set), watched on a thread of its own while
// the object lives. Test thread only, but for the watching thread.
//
//   testsupport::WebProcessMemory memory;
//   ... the page runs ...
//   EXPECT_LE(memory.peakBytes(), budget);
class WebProcessMemory {
 public:
  WebProcessMemory() : watcher_([this] { watch(); }) {}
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

  // The web processes among this process's descendants now.
  static std::vector<int> webProcesses() {
    std::map<int, int> parents;
    std::map<int, std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
      std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      size_t open = line.find('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      int parent = 0;
      rest >> state >> parent;
      int pid = std::stoi(name);
      parents[pid] = parent;
      names[pid] = line.substr(open + 1, close - open - 1);
    }
    std::vector<int> found;
    int self = getpid();
    for (const auto& [pid, command] : names) {
      if (command.rfind("WebKitWebProces", 0) != 0) continue;
      for (int up = parents[pid]; up > 1; up = parents.count(up) ? parents[up] : 0) {
        if (up == self) {
          found.push_back(pid);
          break;
        }
      }
    }
    return found;
  }

 private:
  static uint64_t peakOf(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
  }

  void sample() {
    for (int pid : webProcesses()) {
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

  std::mutex mutex_;
  std::map<int, uint64_t> peaks_;
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

}  // namespace testsupport
