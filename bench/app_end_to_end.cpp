// The whole application in-process, as `zub --demo --headless` runs it: the application delegate,
// the window screens and the stand-in services of the demo on 127.0.0.1, input through the
// headless host, frames drawn at scale 2 the way the window host draws them.
//
// BM_TypedQuestionToAnswerDrawn: the query field tapped, a question typed and sent with the return
// key, until its answer has been stored, merged into the main context and drawn. Counters
// (milliseconds, means over the iterations): to_answer_ms, the return key to the answer in the
// main context; draw_ms, the frame that shows it; total_ms, both.
//
// BM_ScrollingFrameOfAConversationOf100Answers: a store of 100 answered questions opened by the
// application, then its conversation scrolled by the mouse wheel up to the first answer and down
// again, one wheel step and one frame (only the changed part drawn) per iteration. Counters:
// frame_mean_ms, frame_p99_ms and frame_worst_ms (targets: mean under 3, worst under 8). Between
// two frames the window's host has a quiet moment, as a window host has while it waits for the
// next wheel event: one step of the window's idle work runs there, untimed in the frames;
// idle_step_worst_ms is the longest such step (it must stay short, as input waits for it).
//
// BM_ScrollingFrameOfAConversationOfListsAndPlaceCards: the same over 100 answers that all carry
// a list of entities with pictures (from the demo's picture server) and a place card.
//
// A fresh data root would open the tutorial over the screen: the application runs as for a user
// who has seen it.
//
// Start-up to the first frame with 100 stored answers is BM_StartupToFirstFrame/100 in
// app_startup.cpp.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AnswerFixtures.h"
#include "BenchIterations.h"
#include "ZubDemoServices.h"
#include "app/composition/ZubWindowScreens.h"
#include "app/conversation/ZubConversationViewController.h"
#include "app/delegate/ZubAppDelegate.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubModel.h"
#include "app/service/ZubVordaClient.h"
#include "platform/GlobalQueue.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/RunLoop.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "support/TempDir.h"
#include "ui/HeadlessHost.h"
#include "ui/ImageContext.h"
#include "ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One private data root for the whole program: the preferences, once read, stay with it.
const std::filesystem::path& dataRoot() {
  static testsupport::TempDir root;
  return root.path();
}

// The application launched on the demo services in the private data root, its window driven by a
// headless host; the transcript's "A: " lines are counted. `prepare`, when given, runs once the
// services are up and before the application starts, with the services' base address.
class RunningApp {
 public:
  explicit RunningApp(const std::filesystem::path& storePath = {},
                      const std::function<bool(const std::string& baseURL)>& prepare = {}) {
    platform::Paths::setRoot(dataRoot());
    // A user who has seen the tutorial and the latest what's-new page.
    auto defaults = platform::Preferences::standard();
    defaults->setBool(true, "ZubTutorialShown");
    defaults->setInteger(1000000, "ZubWhatsNewVersion");
    defaults->synchronize();
    ZubMetricsManager::setInUnitTest(true);  // no metric events, no uploads
    setenv("ZUB_AUDIO_OUTPUT", "null", 1);
    if (!demo_.start()) return;
    if (prepare && !prepare(demo_.baseURL())) return;
    ZubVordaClient::setServiceURLOverride(demo_.serviceURL());
    window_ = std::make_shared<ui::Window>();
    host_ = std::make_unique<ui::HeadlessHost>(window_);
    ZubAppDelegate::Options options;
    screens_ = std::make_shared<ZubWindowScreens>(
        window_, ZubWindowScreens::standardServices(),
        [this](const std::string& line) { answers_ += line.rfind("A: ", 0) == 0 ? 1 : 0; });
    options.screens = screens_;
    options.storePath = storePath;
    app_ = ZubAppDelegate::create(std::move(options));
    app_->applicationWillFinishLaunching();
    app_->applicationDidFinishLaunching(std::nullopt);
    app_->applicationDidBecomeActive();
    launched_ = loop().runUntil([this] { return app_->isLaunchFinished(); }, 30);
  }

  ~RunningApp() {
    loop().runFor(1);  // the last answer's speech finishes
    screens_.reset();
    if (app_) {
      app_->applicationWillResignActive();
      app_->applicationWillTerminate();
      app_.reset();
    }
    host_.reset();
    window_.reset();
    platform::GlobalQueue::shared()->waitUntilIdle();
    loop().runPending();
    demo_.stop();
    ZubVordaClient::setServiceURLOverride("");
    ZubMetricsManager::setInUnitTest(false);
  }

  static platform::RunLoop& loop() { return platform::RunLoop::main(); }
  bool launched() const { return launched_; }
  ui::HeadlessHost& host() { return *host_; }
  ui::Window& window() { return *window_; }
  int answers() const { return answers_; }
  // The answers the conversation shows.
  size_t shownAnswers() const {
    auto main = screens_ ? screens_->mainViewController() : nullptr;
    auto conversation = std::dynamic_pointer_cast<ZubConversationViewController>(
        main ? main->conversationViewController() : nullptr);
    return conversation ? conversation->answers().size() : 0;
  }

 private:
  ZubDemoServices demo_;
  std::shared_ptr<ui::Window> window_;
  std::unique_ptr<ui::HeadlessHost> host_;
  std::shared_ptr<ZubWindowScreens> screens_;
  std::shared_ptr<ZubAppDelegate> app_;
  int answers_ = 0;
  bool launched_ = false;
};

void BM_TypedQuestionToAnswerDrawn(benchmark::State& state) {
  RunningApp app;
  if (!app.launched()) {
    state.SkipWithError("the application did not launch");
    return;
  }
  ui::ImageContext context(app.window().bounds().size, true, 2);
  app.window().drawWindow(context.cairo());
  double toAnswer = 0, draw = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (app.host().tapLabel("Ask a question")) {
      state.SkipWithError("no query field");
      break;
    }
    app.host().type("How tall is the Eiffel Tower?");
    app.window().drawDirtyRect(context.cairo(), 2);
    const int before = app.answers();
    state.ResumeTiming();

    auto started = Clock::now();
    app.host().pressReturn();
    if (!RunningApp::loop().runUntil([&] { return app.answers() > before; }, 30)) {
      state.SkipWithError("no answer");
      break;
    }
    toAnswer += millisSince(started);
    auto drawing = Clock::now();
    app.window().drawDirtyRect(context.cairo(), 2);
    cairo_surface_flush(cairo_get_target(context.cairo()));
    draw += millisSince(drawing);

    state.PauseTiming();
    RunningApp::loop().runFor(0.05);  // what follows the answer (speech, animations) settles
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  if (n > 0) {
    state.counters["to_answer_ms"] = toAnswer / n;
    state.counters["draw_ms"] = draw / n;
    state.counters["total_ms"] = (toAnswer + draw) / n;
  }
}
BENCHMARK(BM_TypedQuestionToAnswerDrawn)
    ->Iterations(fixedIterations(30))
    ->Unit(benchmark::kMillisecond);

// A store of `count` answered questions of varied lengths at `path`.
bool fillStore(const std::filesystem::path& path, int count) {
  auto store = platform::PersistentStore::open(path, ZubModel::shared());
  if (!store) return false;
  auto context = platform::ManagedObjectContext::create(*store);
  for (int i = 0; i < count; ++i) {
    auto answer = ZubAnswer::insertInManagedObjectContext(context);
    answer->setRequestID("request-" + std::to_string(i));
    answer->setInputText("Question number " + std::to_string(i) + ": how tall is the tower?");
    answer->setQueued(1.7e9 + 10 * i);
    answer->setSent(1.7e9 + 10 * i);
    answer->setReceived(1.7e9 + 10 * i + 1);
    answer->setSortDate(1.7e9 + 10 * i);
    answer->setTemplate(std::string("answer"));
    std::string text = "The tower is <b>330 metres</b> tall.";
    for (int line = 0; line < i % 4; ++line) text += " It was built for the fair of 1889.";
    answer->setDisplayAnswer(text);
    answer->setSpokenAnswer(std::string("The tower is 330 metres tall."));
  }
  return !context->save();
}

// A store of `count` answers of the demo's place reply (a place card over a list of places with
// pictures) and its film list (a list of films with pictures), taking turns; their pictures come
// from the demo services at `baseURL`.
bool fillStoreWithListsAndPlaceCards(const std::filesystem::path& path, int count,
                                     const std::string& baseURL) {
  auto store = platform::PersistentStore::open(path, ZubModel::shared());
  if (!store) return false;
  auto context = platform::ManagedObjectContext::create(*store);
  std::string server = baseURL;
  while (!server.empty() && server.back() == '/') server.pop_back();
  std::vector<nlohmann::json> replies;
  for (const char* name : {"place_answer.json", "list_with_images.json"}) {
    auto found = standin::answerFixtures().find(name);
    if (found == standin::answerFixtures().end()) return false;
    std::string text = found->second;
    for (size_t at = text.find("${SERVER}"); at != std::string::npos; at = text.find("${SERVER}")) {
      text.replace(at, 9, server);
    }
    replies.push_back(nlohmann::json::parse(text)["answer"]);
  }
  for (int i = 0; i < count; ++i) {
    auto answer = ZubAnswer::insertInManagedObjectContext(context);
    answer->setRequestID("request-" + std::to_string(i));
    answer->setInputText("Question number " + std::to_string(i) + ": coffee near me?");
    answer->setQueued(1.7e9 + 10 * i);
    answer->setSent(1.7e9 + 10 * i);
    answer->setReceived(1.7e9 + 10 * i + 1);
    answer->setSortDate(1.7e9 + 10 * i);
    answer->setTemplate(std::string("answer"));
    answer->populateFromAnswerDictionary(replies[static_cast<size_t>(i) % replies.size()]);
  }
  return !context->save();
}

// The calling thread's processor time in milliseconds.
double threadMillis() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void reportFrames(benchmark::State& state, const std::string& prefix, std::vector<double> frames) {
  if (frames.empty()) return;
  double total = 0;
  for (double frame : frames) total += frame;
  std::sort(frames.begin(), frames.end());
  size_t p99 = std::min(frames.size() - 1, static_cast<size_t>(0.99 * frames.size()));
  state.counters[prefix + "_mean_ms"] = total / static_cast<double>(frames.size());
  state.counters[prefix + "_p99_ms"] = frames[p99];
  state.counters[prefix + "_worst_ms"] = frames.back();
}

// Scrolls the application's conversation by the mouse wheel, 40 points a step, turning at either
// end, one wheel step and one frame (only the changed part drawn) per iteration; reports the
// frames' mean, 99th percentile and worst; and the same of the main thread's processor time
// per frame, a figure that other work on a shared machine disturbs far less.
void scrollFrames(benchmark::State& state, RunningApp& app) {
  ui::ImageContext context(app.window().bounds().size, true, 2);
  app.window().drawWindow(context.cairo());
  const ui::Point wheel{160, 300};
  double step = -40;
  std::vector<double> frames, cpu, idle;
  int turns = 0;
  for (auto _ : state) {
    auto started = Clock::now();
    double startedCpu = threadMillis();
    if (!app.window().scrollWheel(wheel, 0, step)) {
      step = -step;
      ++turns;
      app.window().scrollWheel(wheel, 0, step);
    }
    RunningApp::loop().runPending();
    benchmark::DoNotOptimize(app.window().drawDirtyRect(context.cairo(), 2));
    cairo_surface_flush(cairo_get_target(context.cairo()));
    frames.push_back(millisSince(started));
    cpu.push_back(threadMillis() - startedCpu);
    state.PauseTiming();
    double idleStarted = threadMillis();
    if (app.window().runIdleStep()) idle.push_back(threadMillis() - idleStarted);
    state.ResumeTiming();
  }
  if (frames.empty()) return;
  reportFrames(state, "frame", frames);
  reportFrames(state, "frame_cpu", cpu);
  state.counters["idle_steps"] = static_cast<double>(idle.size());
  state.counters["idle_step_worst_ms"] =
      idle.empty() ? 0 : *std::max_element(idle.begin(), idle.end());
  state.counters["turns"] = turns;
  state.counters["answers"] = static_cast<double>(app.shownAnswers());
}

void BM_ScrollingFrameOfAConversationOf100Answers(benchmark::State& state) {
  const auto path = dataRoot() / "conversation-of-100" / "Zub.cd.sqlite";
  std::filesystem::create_directories(path.parent_path());
  if (!fillStore(path, 100)) {
    state.SkipWithError("the store could not be filled");
    return;
  }
  RunningApp app(path);
  if (!app.launched()) {
    state.SkipWithError("the application did not launch");
    return;
  }
  scrollFrames(state, app);
}
BENCHMARK(BM_ScrollingFrameOfAConversationOf100Answers)
    ->Iterations(fixedIterations(600))
    ->Unit(benchmark::kMillisecond);

void BM_ScrollingFrameOfAConversationOfListsAndPlaceCards(benchmark::State& state) {
  const auto path = dataRoot() / "conversation-of-lists" / "Zub.cd.sqlite";
  std::filesystem::create_directories(path.parent_path());
  RunningApp app(path, [&](const std::string& baseURL) {
    return fillStoreWithListsAndPlaceCards(path, 100, baseURL);
  });
  if (!app.launched()) {
    state.SkipWithError("the store could not be filled or the application did not launch");
    return;
  }
  scrollFrames(state, app);
}
BENCHMARK(BM_ScrollingFrameOfAConversationOfListsAndPlaceCards)
    ->Iterations(fixedIterations(1500))
    ->Unit(benchmark::kMillisecond);

}  // namespace
