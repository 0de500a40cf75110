/*
 * Builds the default poster, which looks up the main run loop at each post.
 */
#include "platform/CallbackPoster.h"

#include "platform/RunLoop.h"

namespace platform {

CallbackPoster mainLoopPoster() {
  return [](std::function<void()> task) { RunLoop::main().post(std::move(task)); };
}

}  // namespace platform
