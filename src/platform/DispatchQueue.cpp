/*
 * Turns an asynchronous queue into a blocking call by waiting on a flag that the queued task sets.
 */
#include "platform/DispatchQueue.h"

#include <condition_variable>
#include <mutex>

namespace platform {

void runSynchronously(DispatchQueue& queue, Task task) {
  // Waiting here on a serial queue's own thread would block the very task being waited for.
  if (queue.isCurrent()) {
    task();
    return;
  }
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  queue.async([&] {
    task();
    // Notifying under the lock keeps the waiter from returning, and destroying these locals,
    // before notify_one() is done.
    std::lock_guard lock(mutex);
    finished = true;
    done.notify_one();
  });
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return finished; });
}

}  // namespace platform
