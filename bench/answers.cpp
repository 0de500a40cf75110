// Answer store costs: from the question client's reply notification to the storage queue's save
// notification, for a reply with a main entity and 50 list entities (each with a title, two
// subtitles with entity ids and three properties).
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <benchmark/benchmark.h>

#include "app/models/ZubModel.h"
#include "app/service/ZubClientNotifications.h"
#include "app/store/ZubPersistantStoreManager.h"
#include "platform/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/TempDir.h"

namespace {

// The brace depth decides the JSON shape: two levels around a key and value give an object, as in
// image, and three give an array holding one object, as in each property. With 2 entities the ids
// are entity-0 and entity-1.
nlohmann::json largeAnswer(int entities) {
  nlohmann::json list = nlohmann::json::array();
  for (int e = 0; e < entities; ++e) {
    std::string id = "entity-" + std::to_string(e);
    list.push_back({{"obid", id},
                    {"layout", "image-right"},
                    {"image", {{"value", "https://img.example/" + id + ".png"}}},
                    {"title", {{"text", "Title " + id}, {"url", "https://example/" + id}}},
                    {"subTitles",
                     {{{"text", "first"}, {"obid", id + "-a"}, {"level", 1}},
                      {{"text", "second"}, {"obid", id + "-b"}}}},
                    {"properties",
                     {{"name", {{{"value", id}}}},
                      {"latitude", {{{"value", "51.5"}}}},
                      {"longitude", {{{"value", "-0.12"}}}}}}});
  }
  return {{"fullAnswerText", std::string(400, 'x')},
          {"spokenAnswerText", std::string(200, 'y')},
          {"template", "image-list"},
          {"allowFeedback", true},
          {"mainEntity", {{"obid", "main"}, {"properties", {{"widget", {{{"value", "local"}}}}}}}},
          {"answerEntities", list}};
}

void BM_ReplyToSaveNotification(benchmark::State& state) {
  testsupport::TempDir dir;
  auto opened = platform::PersistentStore::open(dir / "Zub.cd.sqlite", ZubModel::shared());
  if (!opened) {
    state.SkipWithError("store did not open");
    return;
  }
  auto manager = ZubPersistantStoreManager::create(*opened);
  // Work queued while the manager was created finishes here, before saves are counted.
  manager->storageQueue()->waitUntilIdle();

  // Guards saves, which the observer raises where the save is posted and the benchmark loop reads.
  std::mutex mutex;
  std::condition_variable saved;
  int saves = 0;
  auto& center = platform::NotificationCenter::defaultCenter();
  auto token = center.addObserver(platform::ManagedObjectContext::kDidSaveNotification, nullptr,
                                  [&](const platform::Notification&) {
                                    std::lock_guard<std::mutex> lock(mutex);
                                    ++saves;
                                    saved.notify_one();
                                  });
  nlohmann::json answer = largeAnswer(static_cast<int>(state.range(0)));
  int number = 0;
  for (auto _ : state) {
    state.PauseTiming();
    platform::UserInfo reply;
    // Each iteration has its own id (request-1, request-2), so no reply repeats an earlier
    // request.
    reply.set("requestId", "request-" + std::to_string(++number));
    reply.set("answer", answer);
    int target;
    {
      // Read before the post: after 3 saves the target is 4, and a save that lands before the wait
      // begins still counts.
      std::lock_guard<std::mutex> lock(mutex);
      target = saves + 1;
    }
    state.ResumeTiming();
    center.post(ZubClientMessageNotification, nullptr, std::move(reply));
    // Locked only after the post, so the observer can take the mutex meanwhile.
    std::unique_lock<std::mutex> lock(mutex);
    saved.wait(lock, [&] { return saves >= target; });
  }
  center.removeObserver(token);
  // The observer refers to locals of this function, so it is removed first; then the queue drains
  // before the manager, the store and the directory are destroyed.
  manager->storageQueue()->waitUntilIdle();
}
// Wall time is what counts, since this thread sleeps while the storage queue works and its own
// processor time would miss that.
BENCHMARK(BM_ReplyToSaveNotification)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
