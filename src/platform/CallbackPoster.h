#pragma once

#include <functional>

namespace platform {

// Where a facility delivers its callbacks: a function that runs a task later, on one thread, in
// the order posted. Network completions and stream events go to the main run loop by default;
// tests may hand in their own queue.
using CallbackPoster = std::function<void(std::function<void()>)>;

// Posts to the main run loop. Any thread.
CallbackPoster mainLoopPoster();

}  // namespace platform
