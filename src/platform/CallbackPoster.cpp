#include "platform/CallbackPoster.h"

#if __has_include("platform/RunLoop.h")
#include "platform/RunLoop.h"
#endif

namespace platform {

CallbackPoster mainLoopPoster() {
#if __has_include("platform/RunLoop.h")
  return [](std::function<void()> task) { RunLoop::main().post(std::move(task)); };
#else
  return nullptr;
#endif
}

}  // namespace platform
