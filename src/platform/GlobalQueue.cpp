#include "platform/GlobalQueue.h"

#include "platform/ConcurrentQueue.h"
#include "platform/TimerScheduler.h"

namespace platform {

std::shared_ptr<DispatchQueue> GlobalQueue::shared() {
  static std::shared_ptr<DispatchQueue> queue = [] {
    TimerScheduler::instance();  // made first, so it is destroyed after the queue
    return ConcurrentQueue::create("global");
  }();
  return queue;
}

}  // namespace platform
