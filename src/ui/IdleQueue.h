#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace ui {

// Work that waits for a quiet moment: cells made ahead of the rows in view, pictures and fonts
// made ready before they are shown. Each job is a step function, run one step at a time by the
// window's host when it has no input to handle and no frame to draw; a step does a small piece
// (one row) and returns whether more is to come. A job belongs to an owner, held weakly: a job
// whose owner is gone is dropped without running. Main loop only.
//
//   window->idleQueue().add(self, [weak] {
//     auto table = weak.lock();
//     return table && table->prepareNextRow();
//   });
class IdleQueue {
 public:
  using Step = std::function<bool()>;

  // Queues `step` (after the jobs already queued) until it returns false.
  void add(const std::shared_ptr<const void>& owner, Step step);
  // Runs one step of the first job whose owner is alive; false when there was none to run.
  bool runStep();
  // Whether a job is queued (its owner may be gone).
  bool isEmpty() const { return jobs_.empty(); }

 private:
  struct Job {
    std::weak_ptr<const void> owner;
    Step step;
  };
  std::vector<Job> jobs_;
};

}  // namespace ui
