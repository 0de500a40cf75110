// The conversation's store costs: loading the newest 100 answers with what their rows show, and
// one new answer arriving in a conversation of 100 (its batch built, applied and laid out).
#include <benchmark/benchmark.h>

#include <string>

#include "app/conversation/ZubConversationViewController.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubEntity.h"
#include "app/models/ZubModel.h"
#include "app/models/ZubProperty.h"
#include "app/models/ZubSubTitle.h"
#include "app/models/ZubTitle.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/SaveChanges.h"
#include "support/TempDir.h"
#include "ui/PangoTextMeasurer.h"
#include "ui/TableView.h"
#include "ui/TextMeasurer.h"

namespace {

using platform::ManagedObjectContext;

constexpr int kAnswers = 100;
constexpr int kEntitiesPerAnswer = 6;
constexpr int kSubtitlesPerEntity = 2;

template <class T>
std::shared_ptr<T> insert(const std::shared_ptr<ManagedObjectContext>& moc) {
  return std::dynamic_pointer_cast<T>(moc->insertNewObject(T::entityName()));
}

// A received list answer as the conversation shows it: a main entity with a card, and list
// entities with a title and subtitles each.
void addAnswer(const std::shared_ptr<ManagedObjectContext>& moc, int number) {
  auto answer = insert<ZubAnswer>(moc);
  answer->setRequestID("request-" + std::to_string(number));
  answer->setInputText("Where is the nearest station " + std::to_string(number) + "?");
  answer->setSortDate(1.7e9 + number);
  answer->setSent(1.7e9 + number);
  answer->setReceived(1.7e9 + number + 1);
  answer->setTemplate(std::string("answer"));
  answer->setDisplayAnswer("The nearest station is <b>Central</b>, 400 m to the north.");
  answer->setSpokenAnswer("The nearest station is Central, 400 metres to the north.");
  answer->setIsFeedbackSentValue(false);
  auto main = insert<ZubEntity>(moc);
  main->setId("main-" + std::to_string(number));
  answer->setMainEntity(main);
  auto widget = insert<ZubProperty>(moc);
  widget->setKey(std::string("widget"));
  widget->setValue(std::string("local"));
  widget->setParentEntity(main);
  for (int e = 0; e < kEntitiesPerAnswer; ++e) {
    auto entity = insert<ZubAnswerEntity>(moc);
    entity->setId("entity-" + std::to_string(number) + "-" + std::to_string(e));
    entity->setLayout(std::string("image-right"));
    answer->answerEntitiesSet().add(entity);
    auto title = insert<ZubTitle>(moc);
    title->setText("Station " + std::to_string(e));
    entity->setTitle(title);
    for (int s = 0; s < kSubtitlesPerEntity; ++s) {
      auto subtitle = insert<ZubSubTitle>(moc);
      subtitle->setText("Line " + std::to_string(s));
      subtitle->setParentEntity(entity);
    }
  }
}

struct Conversation {
  testsupport::TempDir dir;
  std::shared_ptr<platform::PersistentStore> store;
  int answers = 0;
  Conversation() {
    auto opened = platform::PersistentStore::open(dir / "Zub.cd.sqlite", ZubModel::shared());
    if (!opened) return;
    store = *opened;
    auto moc = ManagedObjectContext::create(store);
    for (; answers < kAnswers; ++answers) addAnswer(moc, answers);
    moc->save();
  }
};

// The fetch of the conversation screen: the newest 100 answers, with the relationships its rows
// read prefetched (as ZubConversationViewController asks) or without.
platform::FetchRequest conversationFetch(bool prefetching) {
  platform::FetchRequest request(ZubAnswer::entityName());
  request.sortDescriptors = {{"sortDate", false}};
  request.fetchLimit = kAnswers;
  if (prefetching) {
    request.relationshipKeyPathsForPrefetching = {"answerEntities.title", "mainEntity.properties"};
  }
  return request;
}

// Reads what the rows of each answer show: the header's texts and card, the list's count and
// each list entity with its title (a list row shows no subtitles).
size_t touchRows(const std::vector<std::shared_ptr<platform::ManagedObject>>& answers) {
  size_t touched = 0;
  for (const auto& object : answers) {
    auto answer = std::dynamic_pointer_cast<ZubAnswer>(object);
    touched += answer->inputText().value_or("").size() + answer->cascadedText().size();
    touched += answer->speechText().size() + answer->received().has_value();
    touched += answer->answerEntitiesSet().count() + answer->widget();
    for (const auto& entity : answer->answerEntities()) {
      touched += entity->id().value_or("").size();
      if (auto title = entity->title()) touched += title->text().value_or("").size();
    }
  }
  return touched;
}

// (a) Opening the conversation: the screen's fetch into a fresh main context, then every row's
// values read; argument 1 prefetches what the rows read, 0 does not. "queries" counts the SQL
// statements one load runs.
void BM_LoadConversationOf100Answers(benchmark::State& state) {
  static Conversation conversation;
  if (!conversation.store) {
    state.SkipWithError("store did not open");
    return;
  }
  uint64_t queries = 0;
  for (auto _ : state) {
    uint64_t before = conversation.store->statementCount();
    auto moc = ManagedObjectContext::create(conversation.store);
    auto answers = moc->executeFetchRequest(conversationFetch(state.range(0) != 0));
    if (!answers || answers->size() != kAnswers) {
      state.SkipWithError("fetch failed");
      break;
    }
    benchmark::DoNotOptimize(touchRows(*answers));
    queries = conversation.store->statementCount() - before;
  }
  state.counters["queries"] = static_cast<double>(queries);
}
BENCHMARK(BM_LoadConversationOf100Answers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// (b) One new answer saved by the storage side, merged into the main context as the application
// does, then handled by the conversation showing 100 answers: the batch built and applied and
// the table laid out. Only the conversation's part is timed.
void BM_NewAnswerIntoConversationOf100(benchmark::State& state) {
  ui::TextMeasurer::setCurrent(std::make_shared<ui::PangoTextMeasurer>());
  Conversation conversation;
  if (!conversation.store) {
    state.SkipWithError("store did not open");
    return;
  }
  auto main = ManagedObjectContext::create(conversation.store);
  main->setRetainsRegisteredObjects(true);  // as the application's main context does
  auto controller = ZubConversationViewController::create(ui::TableViewStyle::Grouped);
  controller->setManagedObjectContext(main);
  controller->setPersistantStoreManager({});
  controller->view()->setFrame(ui::Rect(0, 0, 320, 460));
  controller->tableView()->layoutIfNeeded();
  platform::RunLoop::main().runPending();

  platform::UserInfo info;
  uint64_t queries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto background = ManagedObjectContext::create(conversation.store);
    addAnswer(background, conversation.answers++);
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::kDidSaveNotification, background.get(),
        [&info](const platform::Notification& note) { info = note.userInfo; });
    auto error = background->save();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    if (error) {
      state.SkipWithError("save failed");
      break;
    }
    if (auto changes = platform::SaveChanges::from(info)) main->mergeChanges(*changes);
    uint64_t before = conversation.store->statementCount();
    state.ResumeTiming();

    controller->mergeBackgroundChanges(info);
    controller->tableView()->layoutIfNeeded();

    state.PauseTiming();
    queries = conversation.store->statementCount() - before;
    platform::RunLoop::main().runPending();
    state.ResumeTiming();
  }
  state.counters["queries"] = static_cast<double>(queries);
  state.counters["answers"] = static_cast<double>(controller->answers().size());
  controller.reset();
  ui::TextMeasurer::setCurrent(nullptr);
}
BENCHMARK(BM_NewAnswerIntoConversationOf100)->Unit(benchmark::kMillisecond);

}  // namespace
