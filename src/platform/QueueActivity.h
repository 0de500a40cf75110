#pragma once

#include <functional>

namespace platform {

// Counts the tasks queued or running on every background queue of the process (serial queues,
// concurrent queues, operation queues). A run loop that steps virtual time waits until the count
// is zero before it moves time on, so work started by one timer has finished before the next
// deadline comes. Any thread.
class QueueActivity {
 public:
  static void taskQueued();
  static void taskFinished();
  static void tasksFinished(long count);
  // True when no task is queued or running on any background queue.
  static bool quiet();
  // `listener` runs (on the thread that finished the last task) each time the count drops to zero.
  static int addQuietListener(std::function<void()> listener);
  static void removeQuietListener(int token);
};

}  // namespace platform
