// zub: the question-answering assistant.
//
// Shows the main screen in a window (SDL), or without one (--headless, a script, or no display),
// where the conversation is also written to standard output. Leaving (the window closed, the end
// of a script, --quit-after, SIGINT, SIGTERM or SIGHUP) resigns active, so the session is
// recorded and uploaded, and --screenshot writes the screen as it was.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "ZubDemoServices.h"
#include "app/ZubApplicationURL.h"
#include "app/ZubCommandLine.h"
#include "app/composition/ZubSettingsCheck.h"
#include "app/composition/ZubWindowScreens.h"
#include "app/delegate/ZubAppDelegate.h"
#include "app/delegate/ZubRunningInstance.h"
#include "app/interfaces/ZubMainScreen.h"
#include "app/map/ZubMapTiles.h"
#include "app/metrics/ZubMetricsManager.h"
#include "metrics/ZORDefaultMetricsFactory.h"
#include "platform/DataRootLock.h"
#include "platform/GlobalQueue.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/StopSignals.h"
#include "platform/TimerScheduler.h"
#include "platform/audio/AudioOutputQueue.h"
#include "ui/DesktopAccessibility.h"
#include "ui/HeadlessHost.h"
#include "ui/Image.h"
#include "ui/ImageLoader.h"
#include "ui/SdlWindowHost.h"
#include "ui/Window.h"
#include "ui/web/WebEngineLoader.h"

namespace {

// How long leaving waits for the metrics upload (seconds).
constexpr double kUploadLimit = 10;

// How long a script waits for the main screen to be installed (seconds).
constexpr double kLaunchLimit = 30;

// How long a second zub waits for the Zub that holds the data root to listen (seconds).
constexpr double kHandOverWait = 5;

// The window's icon on the desktop: the mascot.
constexpr const char* kWindowIcon = "icon_zub";

// Runs the main loop until the metrics library has handed over what it holds (or the limit).
void waitForMetricsUpload() {
  auto factory = ZORDefaultMetricsFactory::sharedInstance();
  if (!factory->hasMetricsEngine()) return;
  auto engine = factory->metricsEngine();
  if (!engine) return;
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([engine, done] {
    engine->waitUntilIdle();
    done->store(true);
    platform::RunLoop::main().wakeUp();
  }).detach();
  platform::RunLoop::main().runUntil([done] { return done->load(); }, kUploadLimit);
}

}  // namespace

// SDL keeps a few allocations of its audio driver set-up for the life of the process (seen when
// no speakers can be opened), fontconfig its font caches, and the web engine its own state; leak
// checks of sanitizer builds pass over them. Without the checker's scan of TLS (below) OpenSSL's
// per-thread state of the network threads looks leaked too.
extern "C" const char* __lsan_default_suppressions() {
  static const std::string suppressions =
      std::string("leak:libSDL2\nleak:libfontconfig.so\nleak:libdbus-1.so\nleak:libcrypto.so\n") +
      ui::WebEngineLoader::kLeakCheckSuppressions;
  return suppressions.c_str();
}
extern "C" const char* __lsan_default_options() {
  // Read while the sanitizer starts, before the environment can be read: the same for every run.
  static_assert(std::string_view(ui::WebEngineLoader::kLeakCheckOptions) == "use_tls=0");
  return "print_suppressions=0:use_tls=0";
}

int main(int argc, char** argv) {
  // Before any thread starts: the web engine reads these when the first page opens.
  ui::WebEngineLoader::prepareProcess();
  ZubCommandLine line = ZubCommandLine::parse(argc, argv);
  if (!line.error.empty()) {
    std::fprintf(stderr, "zub: %s\n\n%s", line.error.c_str(), ZubCommandLine::usage());
    return 2;
  }
  if (line.help) {
    std::fputs(ZubCommandLine::usage(), stdout);
    return 0;
  }

  // Settings that cannot be used are reported before anything uses them (--demo chooses the
  // service addresses itself).
  ZubSettingsCheck::Environment environment = ZubSettingsCheck::processEnvironment();
  if (line.demo) {
    environment = [](const char* name) -> const char* {
      std::string_view setting(name);
      if (setting == "ZUB_SERVICE_URL" || setting == "ZUB_METRICS_URL" ||
          setting == "ZUB_MAP_TILES") {
        return nullptr;
      }
      return std::getenv(name);
    };
  }
  std::vector<std::string> problems = ZubSettingsCheck::problems(environment);
  for (const std::string& problem : problems) std::fprintf(stderr, "zub: %s\n", problem.c_str());
  if (!problems.empty()) return 2;

  if (std::string problem =
          ZubSettingsCheck::dataDirectoryProblem(ZubSettingsCheck::processEnvironment());
      !problem.empty()) {
    std::fprintf(stderr, "zub: %s\n", problem.c_str());
    return 2;
  }

  // One Zub per data root: the first holds the root's lock for its whole life and listens for
  // later ones, which hand it their URLs (or, without one, bring its window to the front) and
  // leave. A scripted run on a root in use leaves at once.
  std::optional<std::filesystem::path> instancePath = ZubRunningInstance::socketPath();
  auto rootLock = platform::DataRootLock::acquire(platform::Paths::dataRoot());
  if (!rootLock) {
    if (rootLock.error().code != platform::DataRootLock::kInUse) {
      std::fprintf(stderr, "zub: %s\n", rootLock.error().description.c_str());
      return 1;
    }
    if (!line.script && instancePath) {
      std::string error;
      switch (ZubRunningInstance::handOver(*instancePath, line.urls, error, kHandOverWait)) {
        case ZubRunningInstance::HandOver::Done:
          return 0;
        case ZubRunningInstance::HandOver::Failed:
          std::fprintf(stderr, "zub: %s\n", error.c_str());
          return 1;
        case ZubRunningInstance::HandOver::NoInstance:
          break;
      }
    }
    std::fprintf(stderr,
                 "zub: the data directory %s is in use by another Zub; leave that one, or give "
                 "this one a directory of its own with ZUB_HOME\n",
                 platform::Paths::dataRoot().c_str());
    return 1;
  }
  platform::handleStopSignals([] {
    auto& loop = platform::RunLoop::main();
    loop.post([&loop] { loop.stop(); });
    loop.stop();
  });
  platform::AudioOutputQueue::setMissingDeviceHandler(
      [] { std::fputs("zub: no sound output device; answers are not played aloud\n", stderr); });

  // --demo: the stand-in services, and every endpoint pointed at them (flags win over the
  // environment).
  std::unique_ptr<ZubDemoServices> demo;
  if (line.demo) {
    demo = std::make_unique<ZubDemoServices>();
    if (!demo->start()) return 1;
    setenv("ZUB_SERVICE_URL", demo->serviceURL().c_str(), 1);
    setenv("ZUB_METRICS_URL", demo->metricsURL().c_str(), 1);
    setenv("ZUB_MAP_TILES", demo->mapTilesURL().c_str(), 1);
    // The web search is a page like any other: one the user named stays.
    setenv("ZUB_SEARCH_URL", demo->searchURL().c_str(), 0);
    std::fprintf(stderr, "zub: demo services at %s\n", demo->baseURL().c_str());
  }
  const char* service = std::getenv("ZUB_SERVICE_URL");
  const bool serviceSet = service != nullptr && *service != '\0';
  if (!serviceSet)
    std::fprintf(stderr, "zub: %s\n", ZubSettingsCheck::missingServiceAdvice().c_str());

  // Sets up the metrics library before anything records.
  ZubMetricsManager::sharedInstance();

  int status = 0;
  auto& loop = platform::RunLoop::main();

  // The window: on the desktop unless asked otherwise or there is no display.
  auto window = std::make_shared<ui::Window>();
  // What screen readers call the window.
  window->setAccessibilityLabel("Zub");
  // The drawn keyboard only where no physical keyboard exists.
  window->keyboard().setDrawn(ZubSettingsCheck::onScreenKeyboard(environment));
  std::shared_ptr<ui::SdlWindowHost> windowHost;
  if (!line.headless && !line.script) {
    auto host = ui::SdlWindowHost::create(window, "Zub", ui::Image::named(kWindowIcon));
    if (host.ok()) {
      windowHost = *host;
    } else {
      std::fprintf(stderr, "zub: %s; running without a window\n", host.error().description.c_str());
    }
  }
  // With a window, screen readers see it and "a screen reader runs" comes from the desktop.
  std::unique_ptr<ui::DesktopAccessibility> accessibility;
  if (windowHost) {
    accessibility = std::make_unique<ui::DesktopAccessibility>(
        window, [host = std::weak_ptr<ui::SdlWindowHost>(windowHost)](const ui::Rect& rect) {
          auto shown = host.lock();
          return shown ? shown->toScreen(rect) : rect;
        });
    windowHost->setKeyScreener(accessibility->keyScreener());
  }
  std::unique_ptr<ui::HeadlessHost> headlessHost;
  std::optional<ZubConversationTranscript::LineWriter> transcript;
  if (!windowHost) {
    headlessHost = std::make_unique<ui::HeadlessHost>(window);
    headlessHost->attachToRunLoop();
    transcript = ZubConversationTranscript::LineWriter();  // standard output
  }

  ZubAppDelegate::Options options;
  auto screens =
      std::make_shared<ZubWindowScreens>(window, ZubWindowScreens::standardServices(), transcript);
  options.screens = screens;
  options.makeMapTileLoader = [] { return ZubMapTiles::makeLoader(); };
  options.fatalError = [&status, &loop](const platform::Error& error) {
    std::fprintf(stderr, "zub: %s\n", error.description.c_str());
    status = 1;
    loop.stop();
  };
  if (serviceSet) {
    options.serviceUnreachable = [url = std::string(service)] {
      std::fprintf(stderr, "zub: %s\n", ZubSettingsCheck::unreachableServiceAdvice(url).c_str());
    };
  }
  auto app = ZubAppDelegate::create(std::move(options));
  if (headlessHost) {
    // A script's wait-loaded waits for the pictures shown, for the first configuration (the
    // speech service's address comes with it) and for the answers awaited too; wait-spoken for
    // the answers being spoken.
    headlessHost->addViewLoadingCheck(
        [](const ui::View& view) { return ui::ImageLoader::shared()->isLoadingImageFor(view); });
    std::weak_ptr<ZubAppDelegate> weakApp = app;
    headlessHost->addLoadingCheck([weakApp] {
      auto app = weakApp.lock();
      if (!app) return false;
      if (app->isAwaitingFirstConfiguration()) return true;
      auto main = app->mainViewController();
      return main && main->isAwaitingAnswer();
    });
    headlessHost->addSpeakingCheck([weakApp] {
      auto app = weakApp.lock();
      auto main = app ? app->mainViewController() : nullptr;
      return main && main->isSpeaking();
    });
  }
  // This instance holds the data root: it hears the URLs of later ones, and brings its window to
  // the front for each.
  std::shared_ptr<platform::InstanceChannel> instance;
  if (!line.script) {
    platform::Error error("InstanceChannel", 0, "there is no private directory for its socket");
    std::weak_ptr<ui::SdlWindowHost> weakHost = windowHost;
    if (instancePath) {
      instance = ZubRunningInstance::listen(
          *instancePath, app,
          [weakHost] {
            if (auto host = weakHost.lock()) host->raise();
          },
          &error);
    }
    if (!instance) {
      std::fprintf(stderr,
                   "zub: a second zub cannot reach this one (%s); it will say that the data "
                   "directory is in use\n",
                   error.description.c_str());
    }
  }

  app->applicationWillFinishLaunching();
  std::optional<std::string> launchURL;
  if (!line.urls.empty()) launchURL = line.urls.front();
  bool deliverURLs = app->applicationDidFinishLaunching(launchURL);
  app->setActive(true);
  // The window in front is the application active; in the back, or minimised, resigned.
  if (windowHost) {
    windowHost->setActivityHandler([weak = std::weak_ptr<ZubAppDelegate>(app),
                                    screenReaders = accessibility.get()](bool active) {
      // Screen readers hear the window come and go first, then what the application says.
      if (screenReaders) screenReaders->setWindowActive(active);
      if (auto app = weak.lock()) app->setActive(active);
    });
  }
  // URLs given on the command line arrive once the main screen is there to ask them.
  app->whenLaunchFinished([&line, weak = std::weak_ptr<ZubAppDelegate>(app), deliverURLs] {
    auto app = weak.lock();
    if (!app || line.urls.empty()) return;
    for (const std::string& url : line.urls) {
      platform::Result<ZubApplicationURL> read = ZubApplicationURL::parse(url);
      if (!read) {
        std::fprintf(stderr, "zub: %s: %s\n", read.error().description.c_str(), url.c_str());
        // The launch URL names what is wrong; nothing of a refused command line is asked.
        if (!deliverURLs) return;
        continue;
      }
      app->openURL(url);
    }
  });
  platform::TaskHandle quit;
  if (line.quitAfter) quit = loop.postAfter(*line.quitAfter, [&loop] { loop.stop(); });

  if (status == 0 && line.script) {
    // The script drives the screen once it is there, then the program leaves.
    auto ready = [&app, &status] { return status != 0 || app->isLaunchFinished(); };
    if (!loop.runUntil(ready, kLaunchLimit) || status != 0) {
      if (status == 0) {
        std::fprintf(stderr, "zub: the main screen did not appear within %.0f s\n", kLaunchLimit);
        status = 1;
      }
    } else if (auto error = headlessHost->runScriptFile(*line.script)) {
      std::fprintf(stderr, "zub: %s: %s\n", line.script->c_str(), error->description.c_str());
      status = 2;
    }
  } else if (status == 0 && windowHost) {
    windowHost->run();
  } else if (status == 0) {
    loop.run();
  }

  if (line.screenshot) {
    if (auto error = window->snapshot()->writePNG(*line.screenshot)) {
      std::fprintf(stderr, "zub: cannot write %s: %s\n", line.screenshot->c_str(),
                   error->description.c_str());
      if (status == 0) status = 1;
    }
  }
  if (quit) quit->cancel();
  instance.reset();
  if (windowHost) windowHost->setActivityHandler(nullptr);
  app->setActive(false);
  app->applicationWillTerminate();
  if (auto unsaved = app->unsavedChangesError()) {
    std::fprintf(stderr,
                 "zub: some answers could not be saved to the answer store (%s); they are lost\n",
                 unsaved->description.c_str());
    if (status == 0) status = 1;
  }
  waitForMetricsUpload();
  app.reset();
  screens.reset();
  accessibility.reset();
  windowHost.reset();
  headlessHost.reset();
  window.reset();
  // No timer starts work from here on, and background work still queued finishes while the
  // objects it uses still exist.
  platform::TimerScheduler::instance().stop();
  platform::GlobalQueue::shared()->waitUntilIdle();
  ui::WebEngineLoader::finishPreload();
  if (demo) demo->stop();
  return status;
}
