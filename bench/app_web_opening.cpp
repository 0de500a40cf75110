// The whole opening of a web page in the application's window, as a user meets it in the demo: a
// question the answer service does not understand ("zorbl"), its answer's offer to search the
// web tapped, until the first pixels of the search page are drawn in the window (the browser
// screen slid in, the engine's page painted, the window's frame drawn at scale 2 as its host
// draws it). The application, its window screens and the demo's stand-in services run
// in-process on 127.0.0.1, on a display (DISPLAY, else a private Xvfb).
//
// BM_OfferToPagePixelsCold: the first page of the process with the engine never started (the
// warm-up that the offer starts is held back). BM_OfferToPagePixelsWarmed: the first page after
// the engine got ready while the offer showed. BM_OfferToPagePixelsSecondOpening: the offer of a
// second answer tapped after the user went back from the first page.
//
// Counters: longest_step_ms, the longest the main loop was busy at one go (all the work it had
// ready between two looks for input, the window's frame included) from the tap to the page's
// pixels; main_thread_cpu_ms, the processor time the main thread had from the tap to the pixels
// (the rest of the time it slept, waiting for the engine's processes, or waited for a processor);
// warm_up_longest_step_ms (warmed), the longest step while the engine got ready, before the tap.
// Each case runs in a process of its own; each is one measurement: run the program a few times
// to see their spread, and say the machine's load with the figures.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "BenchOwnProcess.h"
#include "ZubDemoServices.h"
#include "app/composition/ZubWindowScreens.h"
#include "app/conversation/ZubConversationViewController.h"
#include "app/delegate/ZubAppDelegate.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/service/ZubVordaClient.h"
#include "platform/GlobalQueue.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/RunLoop.h"
#include "platform/RunLoopWaiter.h"
#include "platform/StringTable.h"
#include "support/TempDir.h"
#include "ui/HeadlessHost.h"
#include "ui/ImageContext.h"
#include "ui/Window.h"
#include "ui/web/EngineWebView.h"
#include "ui/web/WebEngineLoader.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLimit = 60;

// The processor time the calling thread has had, in seconds.
double threadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Lets the window's idle work run as its host does (one step when the loop would sleep; the step
// is the loop's work), else sleeps as the run loop's default waiter does, and counts the time
// slept.
class CountingWaiter : public platform::RunLoopWaiter {
 public:
  void setIdle(std::function<bool()> idle) { idle_ = std::move(idle); }
  void wait(double timeoutSeconds) override {
    if (idle_ && idle_()) return;
    auto start = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeoutSeconds < 0) {
      woken_.wait(lock, [&] { return awake_; });
    } else {
      woken_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return awake_; });
    }
    awake_ = false;
    slept_ += secondsSince(start);
  }
  void wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    awake_ = true;
    woken_.notify_one();
  }
  double slept() const { return slept_; }

 private:
  std::function<bool()> idle_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool awake_ = false;
  double slept_ = 0;
};

// The application on the demo services in a private data root, its window drawn into a picture
// at scale 2 after each turn of the main loop, as the window's host draws its frames.
class App {
 public:
  App() {
    platform::Log::setLevel(platform::LogLevel::Error);
    ensureDisplay();
    ui::WebEngineLoader::prepareProcess();
    platform::Paths::setRoot(root_.path());
    auto defaults = platform::Preferences::standard();
    defaults->setBool(true, "ZubTutorialShown");
    defaults->setInteger(1000000, "ZubWhatsNewVersion");
    defaults->synchronize();
    ZubMetricsManager::setInUnitTest(true);
    setenv("ZUB_AUDIO_OUTPUT", "null", 1);
    loop().setWaiter(waiter_);
    if (!demo_.start()) return;
    setenv("ZUB_SEARCH_URL", demo_.searchURL().c_str(), 1);
    ZubVordaClient::setServiceURLOverride(demo_.serviceURL());
    window_ = std::make_shared<ui::Window>();
    host_ = std::make_unique<ui::HeadlessHost>(window_);
    waiter_->setIdle([weak = std::weak_ptr<ui::Window>(window_)] {
      auto window = weak.lock();
      return window && window->idleQueue().runStep();
    });
    screens_ = std::make_shared<ZubWindowScreens>(window_, ZubWindowScreens::standardServices(),
                                                  [](const std::string&) {});
    ZubAppDelegate::Options options;
    options.screens = screens_;
    app_ = ZubAppDelegate::create(std::move(options));
    app_->applicationWillFinishLaunching();
    app_->applicationDidFinishLaunching(std::nullopt);
    app_->applicationDidBecomeActive();
    launched_ = loop().runUntil([this] { return app_->isLaunchFinished(); }, kLimit);
  }

  static platform::RunLoop& loop() { return platform::RunLoop::main(); }
  bool launched() const { return launched_; }
  ui::HeadlessHost& host() { return *host_; }
  ZubConversationViewController* conversation() {
    auto main = screens_ ? screens_->mainViewController() : nullptr;
    return dynamic_cast<ZubConversationViewController*>(
        main ? main->conversationViewController().get() : nullptr);
  }

  // Runs the main loop, drawing the window after each turn, until `condition` holds; the longest
  // turn (the loop's work and the frame, not its sleep) is kept in longestStep.
  bool runUntil(const std::function<bool()>& condition) {
    auto last = Clock::now();
    double sleptBefore = waiter_->slept();
    return loop().runUntil(
        [&] {
          window_->drawDirtyRect(frame_.cairo(), 2);
          double turn = secondsSince(last) - (waiter_->slept() - sleptBefore);
          longestStep = std::max(longestStep, turn);
          bool done = condition();
          last = Clock::now();
          sleptBefore = waiter_->slept();
          return done;
        },
        kLimit);
  }

  // Asks `question` by typing it, and waits for the offer to search the web for it.
  bool ask(const std::string& question) {
    if (host_->tapLabel("Ask a question")) return false;
    host_->type(question);
    host_->pressReturn();
    return runUntil([&] { return findLabel(offerFor(question)); });
  }

  // Taps the offer to search the web for `question`, and waits for the page's first pixels.
  bool openOffer(const std::string& question) {
    if (host_->tapLabel(offerFor(question))) return false;
    return runUntil([&] {
      auto web = shownPage();
      return web && web->hasPainted() && !web->isLoading();
    });
  }

  // Goes back from the page to the conversation.
  bool goBack() {
    screens_->mainViewController()->navigationController()->popViewControllerAnimated(false);
    return runUntil([&] { return shownPage() == nullptr; });
  }

  double longestStep = 0;

 private:
  static std::string offerFor(const std::string& question) {
    std::string label = platform::StringTable::localizedString("BING_SEARCH_LABEL");
    size_t at = label.find("%@");
    return at == std::string::npos ? label : label.replace(at, 2, question);
  }

  bool findLabel(const std::string& label) {
    window_->layoutIfNeeded();
    return window_->viewWithAccessibilityLabel(label) != nullptr;
  }

  // The web view shown in the window, or null.
  std::shared_ptr<ui::EngineWebView> shownPage() {
    std::function<std::shared_ptr<ui::EngineWebView>(const std::shared_ptr<ui::View>&)> find =
        [&](const std::shared_ptr<ui::View>& view) -> std::shared_ptr<ui::EngineWebView> {
      if (view->isHidden()) return nullptr;
      if (auto web = std::dynamic_pointer_cast<ui::EngineWebView>(view)) return web;
      for (const auto& child : view->subviews()) {
        if (auto web = find(child)) return web;
      }
      return nullptr;
    };
    return find(window_);
  }

  testsupport::TempDir root_;
  std::shared_ptr<CountingWaiter> waiter_ = std::make_shared<CountingWaiter>();
  ZubDemoServices demo_;
  std::shared_ptr<ui::Window> window_;
  std::unique_ptr<ui::HeadlessHost> host_;
  std::shared_ptr<ZubWindowScreens> screens_;
  std::shared_ptr<ZubAppDelegate> app_;
  ui::ImageContext frame_{{320, 568}, true, 2};
  bool launched_ = false;
};

// The process's one application: the engine, once started, stays for the process.
App& app() {
  static App* shared = new App();
  return *shared;
}

bool engineReady() {
  if (!ui::WebEngineLoader::wasLoaded()) return false;
  auto engine = ui::WebEngineLoader::engine(2);
  return engine.ok() && (*engine)->prewarmed();
}

void BM_OfferToPagePixelsCold(benchmark::State& state) {
  if (!inOwnProcess()) return reportFromOwnProcess(state, "BM_OfferToPagePixelsCold");
  App& a = app();
  if (!a.launched() || !a.conversation()) return state.SkipWithError("no application");
  a.conversation()->setWebPageLikelyHandler(nullptr);  // no warm-up
  if (!a.ask("zorbl")) return state.SkipWithError("no offer to search the web");
  for (auto _ : state) {
    a.longestStep = 0;
    auto start = Clock::now();
    const double cpuBefore = threadCpuSeconds();
    if (!a.openOffer("zorbl")) state.SkipWithError("the page never painted");
    state.SetIterationTime(secondsSince(start));
    state.counters["main_thread_cpu_ms"] = (threadCpuSeconds() - cpuBefore) * 1000;
  }
  state.counters["longest_step_ms"] = a.longestStep * 1000;
}
BENCHMARK(BM_OfferToPagePixelsCold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OfferToPagePixelsWarmed(benchmark::State& state) {
  if (!inOwnProcess()) return reportFromOwnProcess(state, "BM_OfferToPagePixelsWarmed");
  App& a = app();
  if (!a.launched()) return state.SkipWithError("no application");
  if (!a.ask("zorbl")) return state.SkipWithError("no offer to search the web");
  a.longestStep = 0;
  if (!a.runUntil(engineReady)) return state.SkipWithError("the engine never got ready");
  double warmUpLongest = a.longestStep;
  for (auto _ : state) {
    a.longestStep = 0;
    auto start = Clock::now();
    const double cpuBefore = threadCpuSeconds();
    if (!a.openOffer("zorbl")) state.SkipWithError("the page never painted");
    state.SetIterationTime(secondsSince(start));
    state.counters["main_thread_cpu_ms"] = (threadCpuSeconds() - cpuBefore) * 1000;
  }
  state.counters["longest_step_ms"] = a.longestStep * 1000;
  state.counters["warm_up_longest_step_ms"] = warmUpLongest * 1000;
}
BENCHMARK(BM_OfferToPagePixelsWarmed)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_OfferToPagePixelsSecondOpening(benchmark::State& state) {
  if (!inOwnProcess()) return reportFromOwnProcess(state, "BM_OfferToPagePixelsSecondOpening");
  App& a = app();
  if (!a.launched()) return state.SkipWithError("no application");
  if (!a.ask("zorbl") || !a.runUntil(engineReady) || !a.openOffer("zorbl") || !a.goBack() ||
      !a.ask("blorf") || !a.runUntil(engineReady)) {
    return state.SkipWithError("the first page never opened");
  }
  for (auto _ : state) {
    a.longestStep = 0;
    auto start = Clock::now();
    const double cpuBefore = threadCpuSeconds();
    if (!a.openOffer("blorf")) state.SkipWithError("the page never painted");
    state.SetIterationTime(secondsSince(start));
    state.counters["main_thread_cpu_ms"] = (threadCpuSeconds() - cpuBefore) * 1000;
  }
  state.counters["longest_step_ms"] = a.longestStep * 1000;
}
BENCHMARK(BM_OfferToPagePixelsSecondOpening)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
