#pragma once

#include <memory>

#include "platform/DispatchQueue.h"

namespace platform {

// The process's shared concurrent queue (reachability polling, the metrics library's timers).
// It is never destroyed; when the process exits it runs what is queued and joins its threads
// (tasks queued after that run at once on the queueing thread).
class GlobalQueue {
 public:
  static std::shared_ptr<DispatchQueue> shared();
};

}  // namespace platform
