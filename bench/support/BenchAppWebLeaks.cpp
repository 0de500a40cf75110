#include <string>

#include "ui/web/WebEngineLoader.h"

// The whole application with the web engine, kept for the life of the process: the engine's and
// the font caches' state, as in the engine's tests. The checker runs without its scan of TLS
// (which the engine's threads make crash), so what the application's threads still running at the
// exit hold in thread-local storage (their delivery stacks, the sound server client's state)
// looks lost to it too.
extern "C" const char* __lsan_default_suppressions() {
  static const std::string suppressions =
      std::string("leak:libfontconfig.so\nleak:libcrypto.so\nleak:libpulse.so\n") +
      "leak:__cxa_thread_atexit_impl\nleak:platform::NotificationCenter::post\n" +
      ui::WebEngineLoader::kLeakCheckSuppressions;
  return suppressions.c_str();
}
extern "C" const char* __lsan_default_options() { return ui::WebEngineLoader::kLeakCheckOptions; }
