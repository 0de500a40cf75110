#pragma once

#include <memory>

#include "platform/DispatchQueue.h"

namespace platform {

// The process's shared concurrent queue (reachability polling, the metrics library's timers).
// It lives until the process exits, when it runs what is queued and joins its threads.
class GlobalQueue {
 public:
  static std::shared_ptr<DispatchQueue> shared();
};

}  // namespace platform
