#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "ui/web/WebEngine.h"
#include "ui/web/WebPageBudget.h"

namespace ui {

inline constexpr const char* kWebEngineErrorDomain = "ui.web.engine";

enum class WebEngineErrorCode : long {
  // The adapter module is missing, or cannot be loaded.
  ModuleMissing = 1,
  // The engine cannot run here: no display answers.
  NoDisplay = 2,
};

// Loads the web engine's adapter module and starts the engine, once, the first time a page needs
// it: until then the program maps none of the engine's libraries and initialises no toolkit.
// The module is looked for in lib/zub beside the program's directory (<prefix>/bin/zub ->
// <prefix>/lib/zub/, also the build tree's layout), then where the build put it. Once the
// engine runs, GLib's default main context is pumped by the main loop (GLibContextPump).
// Main loop only.
//
//   auto engine = ui::WebEngineLoader::engine(2);
//   if (engine.ok()) page = (*engine)->createPage(client, 320, 460);
class WebEngineLoader {
 public:
  // For programs built with LeakSanitizer that may open pages. The engine's libraries (and the
  // GLib and D-Bus threads they start) keep state for the life of the process, per thread and
  // from when they load, and so do the loader's records of the libraries mapped on the preloading
  // thread (their dependencies, that thread's TLS slots): the checker passes over it. Their
  // threads' dynamic TLS also confuses the checker's own scan of TLS, which then crashes at exit;
  // the options turn that scan off.
  static constexpr const char* kLeakCheckSuppressions =
      "leak:libjavascriptcoregtk-4.1.so\n"
      "leak:libwebkit2gtk-4.1.so\n"
      "leak:libgtk-3.so\n"
      "leak:libgdk-3.so\n"
      "leak:libatk-bridge-2.0.so\n"
      "leak:libglib-2.0.so\n"
      "leak:libdbus-1.so\n"
      "leak:call_init\n"
      "leak:add_to_global_resize\n"
      "leak:_dlerror_run\n"
      "leak:_dl_resize_dtv\n"
      "leak:_dl_map_object_deps\n";
  static constexpr const char* kLeakCheckOptions = "use_tls=0";

  // Before any thread starts: settings the engine reads from the environment of the process. The
  // pages are drawn without the GPU, so neither the toolkit's OpenGL nor the engine's renderer
  // for GPU buffers is ever used; probing them costs the engine 100 ms and more when it starts.
  // The toolkit reads the engine's own small theme (kWebEngineToolkitTheme) rather than its
  // default one, which takes the main loop 25 ms to read. No session bus is started where there
  // is none (SessionBus::forbidAutolaunch).
  static void prepareProcess();
  // The process's environment ("NAME=value" entries) without the settings that prepareProcess
  // made for the engine alone (those the user had set stay), for the programs Zub starts: a
  // desktop program opened from Zub draws as it would anywhere else.
  static std::vector<std::string> childEnvironment();
  // The running engine, drawing at `scale` device pixels a point (only the first call's scale
  // counts), or why there is none (kWebEngineErrorDomain). The answer of the first call stays.
  static platform::Result<WebEngine*> engine(int scale);
  // Where the engine's notices for the user go (web pages shown without a sandbox, say), each
  // once; none set: standard error, as "zub: ..." lines. Set before the engine starts.
  static void setNoticeHandler(std::function<void(const std::string&)> handler);
  // What each page may cost once the engine runs (WebPageBudget::forThisMachine() unless set);
  // only what is set before the engine starts counts.
  static void setPageBudget(const WebPageBudget& budget);
  static WebPageBudget pageBudget();
  // Whether an engine has been asked for (and so loaded or found missing).
  static bool wasLoaded();
  // Maps the module and the engine's libraries on a thread of their own, once, so that engine()
  // later finds them in memory and only starts the toolkit, and lets the module ready there what
  // needs no toolkit (zubWebEnginePrepare). Returns at once; `done` (if any) is posted to the
  // main loop when that has finished (at once when it had). The toolkit is not touched. An
  // engine() asked for before preloaded() finishes the mapping itself, in no more time than it
  // would take alone.
  static void preload(std::function<void()> done = nullptr);
  // Whether preload() has finished (false before it was asked for).
  static bool preloaded();
  // Waits for a preload under way to finish, for a process about to leave: the libraries it is
  // readying must not be torn down under it. A process that preloaded also does this at exit.
  static void finishPreload();
  // Whether the environment names a display the engine could draw on (X11, Wayland, Broadway).
  static bool displayNamed();
  // Where the module is looked for, in order.
  static std::vector<std::filesystem::path> modulePaths();
};

}  // namespace ui
