/*
 * Sleeps in SDL's queue for at most the shorter of the loop's timeout and the frame interval, then
 * handles every queued event and runs the tick. The idle handler gets its turn only when a sleep
 * is due and the queue is empty.
 */
#include "ui/SdlRunLoopWaiter.h"

#include <algorithm>
#include <cmath>

namespace ui {

SdlRunLoopWaiter::SdlRunLoopWaiter(std::function<void(const SDL_Event&)> handler)
    : handler_(std::move(handler)), wakeEvent_(SDL_RegisterEvents(1)) {}

void SdlRunLoopWaiter::wait(double timeoutSeconds) {
  double limit = timeoutSeconds;
  if (frameInterval_ >= 0 && (limit < 0 || limit > frameInterval_)) limit = frameInterval_;
  SDL_Event event;
  int got = 0;
  bool idleRan = false;
  if (limit != 0 && idle_) {
    got = SDL_PollEvent(&event);
    idleRan = got == 0 && idle_();
  }
  if (got == 1 || idleRan) {
    // An event is in hand, or idle work ran: no sleep.
  } else if (limit < 0) {
    got = SDL_WaitEvent(&event);
  } else {
    // Rounded up, so that 0.4 ms becomes 1 ms and not a busy 0; the cap of an hour keeps the
    // product within int.
    int ms = static_cast<int>(std::ceil(std::min(limit, 3600.0) * 1000));
    got = SDL_WaitEventTimeout(&event, ms);
  }
  // Everything already queued is handled in one go.
  while (got == 1) {
    if (event.type != wakeEvent_ && handler_) handler_(event);
    got = SDL_PollEvent(&event);
  }
  if (tick_) tick_();
}

void SdlRunLoopWaiter::wake() {
  if (wakeEvent_ == static_cast<uint32_t>(-1)) return;
  SDL_Event event{};
  event.type = wakeEvent_;
  SDL_PushEvent(&event);
}

}  // namespace ui
