#include "platform/GlobalQueue.h"

#include <cstdlib>

#include "platform/ConcurrentQueue.h"
#include "platform/TimerScheduler.h"

namespace platform {
namespace {

std::shared_ptr<ConcurrentQueue>& globalQueue() {
  // Never destroyed, so that threads still running during static destruction may use it; its
  // threads are joined when the process exits.
  static auto* queue = [] {
    TimerScheduler::instance();  // its thread stops after the queue's threads
    auto* made = new std::shared_ptr<ConcurrentQueue>(ConcurrentQueue::create("global"));
    std::atexit([] { globalQueue()->shutDown(); });
    return made;
  }();
  return *queue;
}

}  // namespace

std::shared_ptr<DispatchQueue> GlobalQueue::shared() { return globalQueue(); }

}  // namespace platform
