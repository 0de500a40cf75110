// Object store costs: saving one large reply's records, fetching the newest answers of a full
// store, and merging one save into a main context that holds many answers.
#include <benchmark/benchmark.h>

#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubModel.h"
#include "app/models/ZubProperty.h"
#include "app/models/ZubSubTitle.h"
#include "app/models/ZubTitle.h"
#include "platform/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/TempDir.h"

namespace {

using platform::ManagedObjectContext;

template <class T>
std::shared_ptr<T> insert(const std::shared_ptr<ManagedObjectContext>& moc) {
  return std::dynamic_pointer_cast<T>(moc->insertNewObject(T::entityName()));
}

std::shared_ptr<platform::PersistentStore> openStore(const testsupport::TempDir& dir) {
  auto store = platform::PersistentStore::open(dir / "Zub.cd.sqlite", ZubModel::shared());
  return store ? *store : nullptr;
}

// An answer with `entities` list entities, each with a title, `subtitles` subtitles and
// `properties` properties.
std::shared_ptr<ZubAnswer> reply(const std::shared_ptr<ManagedObjectContext>& moc, int number,
                                 int entities, int subtitles, int properties) {
  auto answer = insert<ZubAnswer>(moc);
  answer->setRequestID("request-" + std::to_string(number));
  answer->setSortDate(static_cast<double>(number));
  answer->setDisplayAnswer(std::string(200, 'x'));
  for (int e = 0; e < entities; ++e) {
    auto entity = insert<ZubAnswerEntity>(moc);
    entity->setId("entity-" + std::to_string(e));
    entity->setAnswer(answer);
    auto title = insert<ZubTitle>(moc);
    title->setText(std::string("Title ") + std::to_string(e));
    title->setParentEntity(entity);
    for (int s = 0; s < subtitles; ++s) {
      auto subtitle = insert<ZubSubTitle>(moc);
      subtitle->setText("Subtitle line " + std::to_string(s));
      subtitle->setParentEntity(entity);
    }
    for (int p = 0; p < properties; ++p) {
      auto property = insert<ZubProperty>(moc);
      property->setKey("key" + std::to_string(p));
      property->setValue("value " + std::to_string(p));
      property->setParentEntity(entity);
    }
  }
  return answer;
}

// One large reply: 50 entities, each with 5 subtitles and 10 properties (plus a title).
void BM_InsertAndSaveLargeReply(benchmark::State& state) {
  testsupport::TempDir dir;
  auto store = openStore(dir);
  int number = 0;
  for (auto _ : state) {
    auto moc = ManagedObjectContext::create(store);
    reply(moc, number++, 50, 5, 10);
    if (moc->save()) state.SkipWithError("save failed");
  }
  state.counters["records"] = 1 + 50 * (1 + 5 + 10 + 1);
}
BENCHMARK(BM_InsertAndSaveLargeReply)->Unit(benchmark::kMillisecond);

struct FullStore {
  testsupport::TempDir dir;
  std::shared_ptr<platform::PersistentStore> store;
  FullStore() {
    store = openStore(dir);
    auto moc = ManagedObjectContext::create(store);
    for (int i = 0; i < 1000; ++i) reply(moc, i, 5, 2, 3);
    moc->save();
  }
};

platform::FetchRequest newest100() {
  platform::FetchRequest request("Answer");
  request.sortDescriptors = {{"sortDate", false}};
  request.fetchLimit = 100;
  return request;
}

// The newest 100 answers of 1,000 (each with 5 entities carrying a title, 2 subtitles and 3
// properties), into a fresh context.
void BM_FetchNewest100Of1000(benchmark::State& state) {
  static FullStore full;
  for (auto _ : state) {
    auto moc = ManagedObjectContext::create(full.store);
    auto answers = moc->executeFetchRequest(newest100());
    if (!answers || answers->size() != 100) state.SkipWithError("fetch failed");
    benchmark::DoNotOptimize(answers);
  }
}
BENCHMARK(BM_FetchNewest100Of1000)->Unit(benchmark::kMillisecond);

// The same, then reading every answer's entities with their titles, subtitles and properties,
// as the conversation does when it shows them.
void BM_FetchNewest100AndReadTheirEntities(benchmark::State& state) {
  static FullStore full;
  for (auto _ : state) {
    auto moc = ManagedObjectContext::create(full.store);
    auto answers = moc->executeFetchRequest(newest100());
    size_t texts = 0;
    for (auto& object : *answers) {
      auto answer = std::dynamic_pointer_cast<ZubAnswer>(object);
      for (auto& entity : answer->answerEntities()) {
        texts += entity->title()->text()->size();
        texts += entity->subtitles().size() + entity->properties().size();
      }
    }
    benchmark::DoNotOptimize(texts);
  }
}
BENCHMARK(BM_FetchNewest100AndReadTheirEntities)->Unit(benchmark::kMillisecond);

// Merging one storage-queue save (an answer updated, a new entity linked to it) into a main
// context that holds `loaded` answers. The cost must not grow with `loaded`.
void BM_MergeOneSave(benchmark::State& state) {
  testsupport::TempDir dir;
  auto store = openStore(dir);
  {
    auto moc = ManagedObjectContext::create(store);
    for (int i = 0; i < state.range(0); ++i) reply(moc, i, 0, 0, 0);
    moc->save();
  }
  auto main = ManagedObjectContext::create(store);
  platform::FetchRequest all("Answer");
  auto loaded = *main->executeFetchRequest(all);
  for (auto& answer : loaded) std::dynamic_pointer_cast<ZubAnswer>(answer)->answerEntities();
  std::shared_ptr<const platform::SaveChanges> changes;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      ManagedObjectContext::kDidSaveNotification, nullptr, [&](const platform::Notification& note) {
        changes = platform::SaveChanges::from(note.userInfo);
      });
  size_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto background = ManagedObjectContext::create(store);
    auto target = background->objectWithID(loaded[round++ % loaded.size()]->objectID());
    auto answer = std::dynamic_pointer_cast<ZubAnswer>(target);
    answer->setDisplayAnswer("updated " + std::to_string(round));
    auto entity = insert<ZubAnswerEntity>(background);
    entity->setAnswer(answer);
    background->save();
    state.ResumeTiming();
    main->mergeChanges(*changes);
  }
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}
BENCHMARK(BM_MergeOneSave)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
