#include "platform/audio/SdlAudioSubsystem.h"

#include <SDL.h>
#include <dlfcn.h>

#include <mutex>

#include "platform/Log.h"

namespace platform {
namespace {

// libasound's error handler: everything it would print goes nowhere.
void silentAlsaErrors(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
                      const char* /*format*/, ...) {}

// SDL loads libasound at run time, and libasound prints every failure it meets (no card, no
// configuration) to standard error by itself. Its error handler is process-wide, so installing a
// silent one in the library SDL is about to load keeps that chatter off the terminal; what
// matters reaches us as SDL's error.
void silenceAlsa() {
  void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (alsa == nullptr) return;  // no ALSA here: nothing to silence
  using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetErrorHandler = int (*)(ErrorHandler);
  auto setHandler = reinterpret_cast<SetErrorHandler>(::dlsym(alsa, "snd_lib_error_set_handler"));
  if (setHandler != nullptr) setHandler(&silentAlsaErrors);
  // The library stays loaded for SDL, which holds it for the life of the process.
}

}  // namespace

bool SdlAudioSubsystem::start() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    silenceAlsa();
    started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!started) ZUB_LOG_INFO("Audio: SDL audio unavailable: %s", SDL_GetError());
  });
  return started;
}

}  // namespace platform
