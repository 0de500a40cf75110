/*
 * Tries one idle step before any wait with a nonzero timeout.
 */
#include "ui/IdleStepWaiter.h"

namespace ui {

void IdleStepWaiter::wait(double timeoutSeconds) {
  if (timeoutSeconds != 0 && idle_ && idle_()) return;
  sleeper_.wait(timeoutSeconds);
}

}  // namespace ui
