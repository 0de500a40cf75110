#pragma once

#include <cstdint>
#include <functional>

#include <SDL.h>

#include "platform/RunLoopWaiter.h"

namespace ui {

// Lets the main run loop sleep in SDL's event queue, so that window events, posted tasks and
// timers share one thread without busy-waiting: wait() returns when an SDL event arrives (it is
// handed to the event handler, which posts work to the loop), when wake() pushes its own event,
// or when the time is up. SDL's video subsystem must be initialised. wait(): the loop's thread;
// wake(): any thread.
class SdlRunLoopWaiter : public platform::RunLoopWaiter {
 public:
  explicit SdlRunLoopWaiter(std::function<void(const SDL_Event&)> handler);

  void wait(double timeoutSeconds) override;
  void wake() override;
  // Runs after every wait (the host draws a frame if one is due).
  void setTickHandler(std::function<void()> tick) { tick_ = std::move(tick); }
  // Runs when the loop would sleep and no event is waiting: true when it did some work, and the
  // loop looks at its own work again before sleeping (so input is handled between steps).
  void setIdleHandler(std::function<bool()> idle) { idle_ = std::move(idle); }
  // The longest sleep while the screen animates (one frame), or < 0 for no limit.
  void setFrameInterval(double seconds) { frameInterval_ = seconds; }

 private:
  std::function<void(const SDL_Event&)> handler_;
  std::function<void()> tick_;
  std::function<bool()> idle_;
  uint32_t wakeEvent_;
  double frameInterval_ = -1;
};

}  // namespace ui
