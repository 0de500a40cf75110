#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "ui/web/webkit/EngineNetworkProcess.h"

namespace ui {

class WebProcessServer;

// Ends the web processes that hold more memory than a page may. Ten times a second it reads the
// memory each process connected to the WebProcessServer holds for its pages' content (its
// anonymous resident memory), and ends a process past the budget at once (SIGKILL, through the
// server's handle on that very process); the pages it showed are remembered as ended for their
// memory, which they then say (takeEndedForMemory). The engine watches its web processes itself
// (its memory pressure settings), but on their main thread, which a page can keep too busy ever
// to look (an endless document, pictures being decoded); this watch runs on a thread of its own
// in the program, so that neither the page nor the program's main loop can hold it up. The
// engine's network process, which holds what the pages keep there (blobs, streams), is held to
// the same budget: past it, it is ended with every web process, and all their pages are
// remembered as ended for their memory (the engine starts a new network process with the next
// page). Any thread.
class WebProcessMemoryWatch {
 public:
  static constexpr int kIntervalMilliseconds = 100;

  // Watches until the object goes; `server` outlives it.
  WebProcessMemoryWatch(WebProcessServer& server, uint64_t budgetBytes);
  ~WebProcessMemoryWatch();
  WebProcessMemoryWatch(const WebProcessMemoryWatch&) = delete;
  WebProcessMemoryWatch& operator=(const WebProcessMemoryWatch&) = delete;

  // Whether the process of page `pageId` was ended for its memory; the answer is given once.
  bool takeEndedForMemory(uint64_t pageId);
  // How many times the network process has been ended for its memory: a load that fails while
  // this changes failed for it (whichever of the ends the engine tells first).
  uint64_t networkEndsForMemory() const { return networkEnds_.load(); }

  // The anonymous resident memory of process `pid` in bytes (RssAnon), or nothing when it cannot
  // be read (the process has gone).
  static std::optional<uint64_t> anonymousMemoryOf(pid_t pid);

 private:
  void watch();
  void look();

  WebProcessServer& server_;
  uint64_t budgetBytes_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::set<uint64_t> ended_;
  std::atomic<uint64_t> networkEnds_{0};
  // Read on the watch's thread only.
  EngineNetworkProcess network_;
  std::thread thread_;
};

}  // namespace ui
