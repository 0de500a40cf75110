#pragma once

#include <sys/types.h>

#include <optional>

namespace ui {

// The web engine's network process: the child of this process that the engine starts to make
// every connection of the pages (and to hold their blobs and caches), found by its command name
// and held by a handle on that very process, so that a signal never reaches a later process of
// its number. It is found again once it has ended (the engine starts another). One thread at a
// time.
class EngineNetworkProcess {
 public:
  EngineNetworkProcess() = default;
  ~EngineNetworkProcess();
  EngineNetworkProcess(const EngineNetworkProcess&) = delete;
  EngineNetworkProcess& operator=(const EngineNetworkProcess&) = delete;

  // The process's id, when it runs.
  std::optional<pid_t> find();
  // Ends the process found (SIGKILL); false when none runs.
  bool kill();

 private:
  void forget();

  pid_t pid_ = 0;
  // The handle on the process, -1 when none is held.
  int process_ = -1;
};

}  // namespace ui
