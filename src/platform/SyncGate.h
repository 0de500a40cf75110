#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/DispatchQueue.h"
#include "platform/Task.h"

namespace platform {

// Lets other threads run a task on a queue and wait for it, until the gate is closed. close()
// wakes every thread that waits (its run() returns false at once) and turns the tasks that have
// not started yet into nothing, so that the queue's owner (the main loop, when the application
// leaves) can close the gate and then wait for those threads without waiting on work that waits
// for it. Any thread.
//
//   gate_ = std::make_shared<platform::SyncGate>(platform::RunLoop::mainLoop());
//   // a background thread:
//   if (!gate_->run([weak] { ... on the main loop ... })) return;  // closed: leaving
//   // the main loop, when leaving:
//   gate_->close();
class SyncGate {
 public:
  explicit SyncGate(std::shared_ptr<DispatchQueue> queue);
  ~SyncGate();
  SyncGate(const SyncGate&) = delete;
  SyncGate& operator=(const SyncGate&) = delete;

  // Runs `task` on the queue and waits until it has run: true. False once the gate is closed,
  // before or while waiting; the task then runs not at all, or unobserved. Called on the
  // queue's own thread, the task runs at once.
  bool run(Task task);
  // Wakes every waiting run() and keeps later ones from waiting. Tasks not yet started never
  // run. Closing twice is closing once.
  void close();
  bool isClosed() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
  };

  std::shared_ptr<DispatchQueue> queue_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform
