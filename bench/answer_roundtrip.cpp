// A typed question to its stored answer against the in-process stand-in answer service: the
// question client builds and sends the query (history from the store included), the transport
// parses the reply on the main loop, and the store manager writes the queued, sent and answered
// states on its storage queue. Each iteration also posts the same request straight to the
// stand-in, so that the application's own share can be told apart from the stand-in's.
//
// Counters (milliseconds, averaged over the iterations): roundtrip_ms, question to stored answer;
// standin_ms, the bare HTTP exchange with the stand-in; beyond_standin_ms, their difference.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "AnswerService.h"
#include "BenchIterations.h"
#include "StandinServer.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/models/ZubModel.h"
#include "app/service/ZubClient.h"
#include "app/service/ZubClientNotifications.h"
#include "app/store/ZubPersistantStoreManager.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_TypedQuestionToStoredAnswer(benchmark::State& state) {
  ZubMetricsManager::setInUnitTest(true);  // no metric events, no uploads
  std::string pattern = (std::filesystem::temp_directory_path() / "zub-bench-XXXXXX").string();
  const std::filesystem::path directory = mkdtemp(pattern.data());

  standin::StandinServer server;
  standin::AnswerService answers(server);
  if (!server.start()) {
    state.SkipWithError("the stand-in did not start");
    return;
  }
  ZubVordaClient::setServiceURLOverride(server.url(standin::AnswerService::kPath));

  auto store = platform::PersistentStore::open(directory / "Zub.cd.sqlite", ZubModel::shared());
  if (!store) {
    state.SkipWithError("the store did not open");
    return;
  }
  auto manager = ZubPersistantStoreManager::create(*store);
  auto mainContext = platform::ManagedObjectContext::create(*store);
  auto client = ZubClient::create();
  client->setManagedObjectContextSource([&] { return mainContext; });

  std::atomic<int> replies{0};
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      ZubClientMessageNotification, nullptr, [&](const platform::Notification&) { ++replies; });

  httplib::Client direct("127.0.0.1", server.port());
  direct.set_keep_alive(true);
  direct.set_tcp_nodelay(true);  // headers and body in separate writes: no Nagle delay
  const std::string directBody =
      R"({"requestId":"BENCH","query":{"inputType":"TEXT","inputTexts":[{"text":"who is ada )"
      R"(lovelace","confidence":0}]},"history":[],"deviceType":{"deviceType":"QX7TRM2PLW8NVB",)"
      R"("locale":"en_US"}})";
  const httplib::Headers headers = {{"X-Tnx-Target", "ZubVordaService.AnswerQuery"}};

  double roundtrip = 0, standinOnly = 0;
  bool failed = false;
  for (auto _ : state) {
    auto started = Clock::now();
    auto result = direct.Post(standin::AnswerService::kPath, headers, directBody,
                              "application/x-tnx-json-1.1");
    standinOnly += millisSince(started);
    if (!result || result->status != 200) {
      failed = true;
      break;
    }

    int before = replies.load();
    started = Clock::now();
    client->sendZubQuery("who is ada lovelace", {}, ZubQueryTypeText);
    if (!platform::RunLoop::main().runUntil([&] { return replies.load() > before; }, 30)) {
      failed = true;
      break;
    }
    manager->storageQueue()->waitUntilIdle();  // the answer is in the store
    roundtrip += millisSince(started);
  }
  if (failed) state.SkipWithError("a request failed");

  double n = static_cast<double>(state.iterations());
  if (n > 0) {
    state.counters["roundtrip_ms"] = roundtrip / n;
    state.counters["standin_ms"] = standinOnly / n;
    state.counters["beyond_standin_ms"] = (roundtrip - standinOnly) / n;
  }

  platform::NotificationCenter::defaultCenter().removeObserver(token);
  client.reset();
  manager->storageQueue()->waitUntilIdle();
  manager.reset();
  mainContext.reset();
  ZubVordaClient::setServiceURLOverride("");
  server.stop();
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}
BENCHMARK(BM_TypedQuestionToStoredAnswer)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fixedIterations(200));

}  // namespace
