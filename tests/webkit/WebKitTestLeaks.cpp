#include <string>

#include "ui/web/WebEngineLoader.h"

// These tests run the web engine, which keeps its own state for the life of the process, and
// draw text through fontconfig, which keeps its font caches; leak checks of sanitizer builds
// pass over them. Without its scan of TLS (which the engine's threads make crash) the checker
// also takes OpenSSL's per-thread state for a leak.
extern "C" const char* __lsan_default_suppressions() {
  static const std::string suppressions =
      std::string("leak:libfontconfig.so\nleak:libcrypto.so\n") +
      ui::WebEngineLoader::kLeakCheckSuppressions;
  return suppressions.c_str();
}
extern "C" const char* __lsan_default_options() { return ui::WebEngineLoader::kLeakCheckOptions; }
