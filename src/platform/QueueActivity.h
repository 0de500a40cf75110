#pragma once

#include <functional>

namespace platform {

// Counts the tasks queued or running on every background queue of the process (serial queues,
// concurrent queues, operation queues). A run loop that steps virtual time waits until the count
// is zero before it moves time on, so work started by one timer has finished before the next
// deadline comes. Tests that move a VirtualClock by hand wait for the same thing:
//
//   clock->advance(60);                     // due timer sources hand their handlers to queues
//   platform::QueueActivity::waitUntilQuiet();  // ... which have run, with all they started
//
// Any thread.
class QueueActivity {
 public:
  static void taskQueued();
  static void taskFinished();
  static void tasksFinished(long count);
  // True when no task is queued or running on any background queue.
  static bool quiet();
  // How many tasks have finished since the process started: it grows while queues make progress.
  static long finishedCount();
  // Blocks until quiet() (returns at once when it already is). Never call it from a queue's own
  // task: that task counts as running.
  static void waitUntilQuiet();
  // `listener` runs (on the thread that finished the last task) each time the count drops to zero.
  static int addQuietListener(std::function<void()> listener);
  static void removeQuietListener(int token);
};

}  // namespace platform
