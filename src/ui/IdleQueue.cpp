#include "ui/IdleQueue.h"

namespace ui {

void IdleQueue::add(const std::shared_ptr<const void>& owner, Step step) {
  if (!owner || !step) return;
  jobs_.push_back({owner, std::move(step)});
}

bool IdleQueue::runStep() {
  while (!jobs_.empty()) {
    auto owner = jobs_.front().owner.lock();
    if (!owner) {
      jobs_.erase(jobs_.begin());
      continue;
    }
    // The step may queue jobs: it runs from a copy, and the job is found again by its place.
    Step step = jobs_.front().step;
    const bool more = step();
    if (!more && !jobs_.empty()) jobs_.erase(jobs_.begin());
    return true;
  }
  return false;
}

}  // namespace ui
