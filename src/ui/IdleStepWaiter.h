#pragma once

#include <functional>

#include "platform/ConditionWaiter.h"
#include "platform/RunLoopWaiter.h"

namespace ui {

// How a host without an event queue of its own (the headless host) lets its window's idle work
// run: when the run loop would sleep, one idle step runs instead (the loop then looks at its own
// work again before it sleeps), and only when none ran does the loop sleep, on a condition
// variable as by default. wait(): the loop's thread; wake(): any thread.
//
//   platform::RunLoop::main().setWaiter(std::make_shared<ui::IdleStepWaiter>(
//       [window] { return window->idleQueue().runStep(); }));
class IdleStepWaiter : public platform::RunLoopWaiter {
 public:
  // `idle` runs one step and says whether it ran one.
  explicit IdleStepWaiter(std::function<bool()> idle) : idle_(std::move(idle)) {}

  void wait(double timeoutSeconds) override;
  void wake() override { sleeper_.wake(); }

 private:
  std::function<bool()> idle_;
  platform::ConditionWaiter sleeper_;
};

}  // namespace ui
