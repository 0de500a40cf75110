/*
 * Finds the engine's module on disk, starts the engine and keeps the answer in one process-wide
 * record that every method here shares. prepareProcess belongs first, as it changes the
 * environment the engine and the child programs are given. preload may then map the module on its
 * own thread, and engine() opens the same paths again to start it on the main loop. The two
 * threads meet only in the preload flags and the waiting callbacks, which the mutex guards.
 */
#include "ui/web/WebEngineLoader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/GLibContextPump.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "ui/SessionBus.h"

extern char** environ;

namespace ui {
namespace {

struct Loaded {
  // Empty until the first engine() call; a failure is kept just as an engine is, so nothing is
  // tried twice.
  std::optional<platform::Result<WebEngine*>> result;
  // GLib's default context, where GTK and the engine schedule their work, pumped by the main
  // loop from when the engine starts.
  std::shared_ptr<platform::GLibContextPump> pump;
  // The preloading thread's progress.
  std::mutex preloadMutex;
  // Both flags are read and written under preloadMutex; started without finished means the thread
  // is still at work.
  bool preloadStarted = false;
  bool preloadFinished = false;
  std::thread preloader;
  std::optional<WebPageBudget> budget;
  std::function<void(const std::string&)> notices;
  // Waiting for the preload to finish, posted to the main loop when it has.
  std::vector<std::function<void()>> preloadWaiters;
};

// Never deleted, so the exit handler and the preloading thread can still use it while the process
// leaves.
Loaded& loaded() {
  static Loaded* state = new Loaded();  // lives as long as the process, as the module does
  return *state;
}

platform::Error engineError(WebEngineErrorCode code, std::string description) {
  return platform::Error(kWebEngineErrorDomain, static_cast<long>(code), std::move(description));
}

// Tries the paths in order. A missing file is passed over, and a module that will not open or
// gives no engine adds its reason to `failures`, joined by "; ". The first module that gives an
// engine ends the search, even when that engine then fails to start.
platform::Result<WebEngine*> load(int scale) {
  std::string failures;
  for (const std::filesystem::path& path : WebEngineLoader::modulePaths()) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) continue;
    // The module stays loaded for the life of the process: GTK cannot be shut down.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      // dlerror forgets its message once it has returned it, so it is called once and the result
      // kept.
      const char* why = dlerror();
      failures += std::string(failures.empty() ? "" : "; ") + (why ? why : path.string());
      continue;
    }
    using Entry = WebEngine* (*)(int);
    // A module without this symbol is treated like one that refuses the interface version.
    auto entry = reinterpret_cast<Entry>(dlsym(module, "zubWebEngine"));
    WebEngine* engine = entry ? entry(kWebEngineInterfaceVersion) : nullptr;
    if (engine == nullptr) {
      failures += std::string(failures.empty() ? "" : "; ") + path.string() +
                  " was built for another version of the program";
      continue;
    }
    WebEngineOptions options;
    options.scale = scale;
    options.applicationName = "Zub";
    WebPageBudget budget = WebEngineLoader::pageBudget();
    // Whole MiB, the remainder dropped: a budget under one MiB becomes 0, which leaves the engine
    // its own limits.
    options.memoryBudgetMiB = static_cast<unsigned>(budget.memoryBytes / WebPageBudget::kMiB);
    options.documentByteLimit = budget.documentBytes;
    // Looks the handler up at each notice rather than capturing it, so a handler replaced later
    // gets the notices that follow.
    options.warn = [](const std::string& notice) {
      if (loaded().notices) {
        loaded().notices(notice);
      } else {
        std::fprintf(stderr, "zub: %s\n", notice.c_str());
      }
    };
    std::string why = engine->start(options);
    if (!why.empty()) {
      ZUB_LOG_WARNING("web pages cannot be shown: %s", why.c_str());
      return engineError(WebEngineErrorCode::NoDisplay, why);
    }
    // Taken only once the engine has started. Without the pump nothing would run the engine's
    // work, so a null one counts as a failure.
    loaded().pump = platform::GLibContextPump::defaultContext();
    if (!loaded().pump) {
      ZUB_LOG_WARNING("web pages cannot be shown: GLib's main context belongs to another thread");
      return engineError(WebEngineErrorCode::NoDisplay, "GLib's main context is not ours");
    }
    return engine;
  }
  // Still empty only when no path held a file, since every other way past a module adds a reason.
  if (failures.empty())
    failures = "the web engine module (" ZUB_WEB_ENGINE_FILE ") is not installed";
  ZUB_LOG_WARNING("web pages cannot be shown: %s", failures.c_str());
  return engineError(WebEngineErrorCode::ModuleMissing, failures);
}

}  // namespace

// The variables prepareProcess set (the user had not).
std::vector<std::string>& engineOnlyVariables() {
  static auto* names = new std::vector<std::string>();  // read by every later child's start
  return *names;
}

void WebEngineLoader::prepareProcess() {
  for (auto [name, value] :
       {std::pair{"GDK_GL", "disable"}, std::pair{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
        std::pair{"GTK_THEME", kWebEngineToolkitTheme}}) {
    // A value the user set, even an empty one, wins and is not recorded, so childEnvironment
    // passes it on.
    if (std::getenv(name) != nullptr) continue;
    setenv(name, value, 0);
    engineOnlyVariables().emplace_back(name);
  }
  // Without a desktop session the toolkit and the engine would each start a session bus (and
  // the accessibility daemons with it) that outlives the program. The programs Zub starts are
  // the user's own: they get the environment as it was.
  const bool busNamed = std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
  SessionBus::forbidAutolaunch();
  // Recorded only when the call above has just made the variable; a bus that was already named
  // stays visible to child programs.
  if (!busNamed && std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
    engineOnlyVariables().emplace_back("DBUS_SESSION_BUS_ADDRESS");
  }
}

std::vector<std::string> WebEngineLoader::childEnvironment() {
  std::vector<std::string> entries;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    std::string_view entry(*variable);
    // "GDK_GL=disable" gives "GDK_GL"; an entry without "=" is taken whole as its name.
    std::string_view name = entry.substr(0, entry.find('='));
    bool engineOnly = false;
    for (const std::string& set : engineOnlyVariables()) engineOnly = engineOnly || name == set;
    if (!engineOnly) entries.emplace_back(entry);
  }
  return entries;
}

platform::Result<WebEngine*> WebEngineLoader::engine(int scale) {
  Loaded& state = loaded();
  if (!state.result) state.result = load(scale);
  return *state.result;
}

void WebEngineLoader::setNoticeHandler(std::function<void(const std::string&)> handler) {
  loaded().notices = std::move(handler);
}

void WebEngineLoader::setPageBudget(const WebPageBudget& budget) { loaded().budget = budget; }

WebPageBudget WebEngineLoader::pageBudget() {
  Loaded& state = loaded();
  if (!state.budget) state.budget = WebPageBudget::forThisMachine();
  return *state.budget;
}

bool WebEngineLoader::wasLoaded() { return loaded().result.has_value(); }

void WebEngineLoader::preload(std::function<void()> done) {
  Loaded& state = loaded();
  {
    // The thread takes this lock to finish, so a callback either joins the waiters before they are
    // swapped out or sees the flag and is posted here. None is lost or posted twice.
    std::lock_guard<std::mutex> lock(state.preloadMutex);
    if (state.preloadFinished) {
      if (done) platform::RunLoop::main().post(std::move(done));
      return;
    }
    if (done) state.preloadWaiters.push_back(std::move(done));
    if (state.preloadStarted) return;
    state.preloadStarted = true;
  }
  // However the process leaves, the thread is waited for first.
  std::atexit(&WebEngineLoader::finishPreload);
  // The paths are worked out on the caller's thread and handed over by value.
  state.preloader = std::thread([paths = modulePaths()] {
    for (const std::filesystem::path& path : paths) {
      std::error_code error;
      if (!std::filesystem::exists(path, error)) continue;
      // Kept open for the life of the process: engine() opens the same module again.
      void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      // Passed over without a word: engine() tries the same paths later and reports what went
      // wrong.
      if (module == nullptr) continue;
      using Prepare = void (*)(int);
      auto prepare = reinterpret_cast<Prepare>(dlsym(module, "zubWebEnginePrepare"));
      if (prepare != nullptr) prepare(kWebEngineInterfaceVersion);
      break;
    }
    Loaded& state = loaded();
    std::vector<std::function<void()>> waiters;
    {
      std::lock_guard<std::mutex> lock(state.preloadMutex);
      state.preloadFinished = true;
      // Taken out under the lock and posted after it is released. This is reached even when no
      // module could be opened, so `done` means finished, not found.
      waiters.swap(state.preloadWaiters);
    }
    for (auto& waiter : waiters) platform::RunLoop::main().post(std::move(waiter));
  });
}

void WebEngineLoader::finishPreload() {
  Loaded& state = loaded();
  // Not joinable when no preload ran or it was joined before, so the call at exit may follow an
  // earlier one.
  if (state.preloader.joinable()) state.preloader.join();
}

bool WebEngineLoader::preloaded() {
  Loaded& state = loaded();
  std::lock_guard<std::mutex> lock(state.preloadMutex);
  return state.preloadFinished;
}

bool WebEngineLoader::displayNamed() {
  auto named = [](const char* name) {
    const char* value = std::getenv(name);
    // A variable set to "" names no display.
    return value != nullptr && value[0] != '\0';
  };
  const char* backend = std::getenv("GDK_BACKEND");
  // Searched for as a substring because GDK_BACKEND may hold a list, such as "wayland,broadway".
  bool broadway = backend != nullptr && std::strstr(backend, "broadway") != nullptr;
  return named("DISPLAY") || named("WAYLAND_DISPLAY") || broadway;
}

std::vector<std::filesystem::path> WebEngineLoader::modulePaths() {
  std::vector<std::filesystem::path> paths;
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    // /usr/bin/zub gives /usr, then /usr/lib/zub/ and the module's file name.
    paths.push_back(executable.parent_path().parent_path() / "lib" / "zub" / ZUB_WEB_ENGINE_FILE);
  }
  std::filesystem::path built = ZUB_WEB_ENGINE_BUILD_PATH;
  // In the build tree both paths can be the same, and the module is then listed once. When the
  // link cannot be read, the build's path is the only one.
  if (paths.empty() || paths.front() != built) paths.push_back(built);
  return paths;
}

}  // namespace ui
