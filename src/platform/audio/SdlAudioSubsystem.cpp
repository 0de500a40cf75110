#include "platform/audio/SdlAudioSubsystem.h"

#include <SDL.h>

#include <mutex>

#include "platform/Log.h"

namespace platform {

bool SdlAudioSubsystem::start() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!started) ZUB_LOG_ERROR("Audio: SDL audio unavailable: %s", SDL_GetError());
  });
  return started;
}

}  // namespace platform
