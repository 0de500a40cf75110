#include "ui/web/webkit/WebProcessMemoryWatch.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ui/web/WebProcessServer.h"

namespace ui {

WebProcessMemoryWatch::WebProcessMemoryWatch(WebProcessServer& server, uint64_t budgetBytes)
    : server_(server), budgetBytes_(budgetBytes), thread_([this] { watch(); }) {}

WebProcessMemoryWatch::~WebProcessMemoryWatch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    stopped_.notify_all();
  }
  thread_.join();
}

bool WebProcessMemoryWatch::takeEndedForMemory(uint64_t pageId) {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_.erase(pageId) > 0;
}

std::optional<uint64_t> WebProcessMemoryWatch::anonymousMemoryOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("RssAnon:", 0) != 0) continue;
    try {
      return std::stoull(line.substr(8)) * 1024;  // in kB
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void WebProcessMemoryWatch::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    look();
    lock.lock();
    stopped_.wait_for(lock, std::chrono::milliseconds(kIntervalMilliseconds),
                      [this] { return stopping_; });
  }
}

void WebProcessMemoryWatch::look() {
  std::map<pid_t, std::vector<uint64_t>> pagesByProcess = server_.pagesByProcess();
  if (std::optional<pid_t> network = network_.find()) {
    std::optional<uint64_t> used = anonymousMemoryOf(*network);
    if (used && *used > budgetBytes_) {
      // Every page loses what it kept there: each is ended and says so, and starts anew.
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [process, pages] : pagesByProcess)
          ended_.insert(pages.begin(), pages.end());
      }
      ++networkEnds_;
      // The web processes first, so that their pages hear of their own end, not of the loads
      // the network process's end failed.
      for (const auto& [process, pages] : pagesByProcess) server_.signalProcess(process, SIGKILL);
      network_.kill();
      return;
    }
  }
  for (const auto& [process, pages] : pagesByProcess) {
    std::optional<uint64_t> used = anonymousMemoryOf(process);
    if (!used || *used <= budgetBytes_) continue;
    // Remembered first: the pages may hear of their process's end as soon as it is killed.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_.insert(pages.begin(), pages.end());
    }
    if (!server_.signalProcess(process, SIGKILL)) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (uint64_t page : pages) ended_.erase(page);
    }
  }
}

}  // namespace ui
