// Start-up of the application to its first frame: the launch, the store opening, the store
// manager's launch repair, the welcome answer for a new store, the main screen made and installed
// as the window's root, and the window drawn once at scale 2. Once with no store file (a first
// launch) and once with a store of 100 answers; and with a store of one answer whose answered
// question (shown under the question as the question the service answered) is one unbroken word
// of 25,000 or 200,000 characters, as a service may send.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/composition/ZubWindowScreens.h"
#include "app/delegate/ZubAppDelegate.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubModel.h"
#include "app/service/ZubVordaClient.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/TempDir.h"
#include "ui/Window.h"

namespace {

// A store of `count` answered questions at `path`.
void fillStore(const std::filesystem::path& path, int count) {
  auto store = platform::PersistentStore::open(path, ZubModel::shared());
  if (!store) return;
  auto context = platform::ManagedObjectContext::create(*store);
  for (int i = 0; i < count; ++i) {
    auto answer = ZubAnswer::insertInManagedObjectContext(context);
    answer->setRequestID("request-" + std::to_string(i));
    answer->setInputText("Question number " + std::to_string(i));
    answer->setQueued(1000.0 + i);
    answer->setSent(1000.0 + i);
    answer->setReceived(1001.0 + i);
    answer->setSortDate(1000.0 + i);
    answer->setTemplate(std::string("answer"));
    answer->setDisplayAnswer(std::string(300, 'x'));
  }
  (void)context->save();
}

// A store of one answer at `path` whose answered question is one word of `length` characters.
void fillStoreWithLongWord(const std::filesystem::path& path, size_t length) {
  auto store = platform::PersistentStore::open(path, ZubModel::shared());
  if (!store) return;
  auto context = platform::ManagedObjectContext::create(*store);
  auto answer = ZubAnswer::insertInManagedObjectContext(context);
  answer->setRequestID("request-long");
  answer->setInputText("What does this word mean?");
  std::string word;
  for (size_t i = 0; i < length; ++i) word += static_cast<char>('a' + i % 10);
  answer->setAnsweredQuestion(word);
  answer->setQueued(1000.0);
  answer->setSent(1000.0);
  answer->setReceived(1001.0);
  answer->setSortDate(1000.0);
  answer->setTemplate(std::string("answer"));
  answer->setDisplayAnswer("It means nothing.");
  (void)context->save();
}

void startupToFirstFrame(benchmark::State& state,
                         const std::function<void(const std::filesystem::path&)>& fill) {
  testsupport::TempDir home;
  platform::Paths::setRoot(home.path());
  ZubMetricsManager::setInUnitTest(true);
  ZubVordaClient::setServiceURLOverride("http://127.0.0.1:9/app-service/");
  const std::filesystem::path path = home / "Zub.cd.sqlite";
  fill(path);
  const bool keepStore = std::filesystem::exists(path);
  auto& loop = platform::RunLoop::main();

  for (auto _ : state) {
    auto window = std::make_shared<ui::Window>();
    ZubAppDelegate::Options options;
    options.screens =
        std::make_shared<ZubWindowScreens>(window, ZubWindowScreens::standardServices());
    options.storePath = path;
    auto app = ZubAppDelegate::create(std::move(options));
    app->applicationWillFinishLaunching();
    app->applicationDidFinishLaunching(std::nullopt);
    if (!loop.runUntil([&] { return app->isLaunchFinished(); }, 30)) {
      state.SkipWithError("the launch did not finish");
      break;
    }
    benchmark::DoNotOptimize(window->snapshot());
    state.PauseTiming();
    app->applicationWillTerminate();
    app.reset();
    loop.runPending();
    if (!keepStore) platform::PersistentStore::destroy(path);
    state.ResumeTiming();
  }
  ZubVordaClient::setServiceURLOverride("");
  ZubMetricsManager::setInUnitTest(false);
  platform::Paths::setRoot({});
}
void BM_StartupToFirstFrame(benchmark::State& state) {
  const int answers = static_cast<int>(state.range(0));
  startupToFirstFrame(state, [answers](const std::filesystem::path& path) {
    if (answers > 0) fillStore(path, answers);
  });
}
BENCHMARK(BM_StartupToFirstFrame)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartupToFirstFrameWithALongAnsweredQuestion(benchmark::State& state) {
  const auto length = static_cast<size_t>(state.range(0));
  startupToFirstFrame(
      state, [length](const std::filesystem::path& path) { fillStoreWithLongWord(path, length); });
}
BENCHMARK(BM_StartupToFirstFrameWithALongAnsweredQuestion)
    ->Arg(25000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
