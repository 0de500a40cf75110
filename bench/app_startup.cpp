// Start-up of the application to its first frame: the launch, the store opening, the store
// manager's launch repair, the welcome answer for a new store, the main screen made and installed
// as the window's root, and the window drawn once at scale 2. Once with no store file (a first
// launch) and once with a store of 100 answers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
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

void BM_StartupToFirstFrame(benchmark::State& state) {
  const int answers = static_cast<int>(state.range(0));
  testsupport::TempDir home;
  platform::Paths::setRoot(home.path());
  ZubMetricsManager::setInUnitTest(true);
  ZubVordaClient::setServiceURLOverride("http://127.0.0.1:9/app-service/");
  const std::filesystem::path path = home / "Zub.cd.sqlite";
  if (answers > 0) fillStore(path, answers);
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
    if (answers == 0) platform::PersistentStore::destroy(path);
    state.ResumeTiming();
  }
  ZubVordaClient::setServiceURLOverride("");
  ZubMetricsManager::setInUnitTest(false);
  platform::Paths::setRoot({});
}
BENCHMARK(BM_StartupToFirstFrame)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
