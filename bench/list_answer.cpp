// Cost of laying out a list answer of 20 entities as the conversation shows it: every row's
// height from its entity, then each row composed for its entity and laid out, with real text
// measuring. Rows are composed afresh each time (two answers take turns in the same rows), as
// when the rows scroll onto the screen. Target: under 2 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/conversation/ZubListCell.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "support/TempDir.h"
#include "ui/PangoTextMeasurer.h"
#include "ui/TextMeasurer.h"

namespace {

using nlohmann::json;

constexpr int kEntities = 20;

json property(const std::string& value) { return json::array({{{"value", value}}}); }

// A list answer of kEntities places in four buckets, with the mix of rows answers have: linked
// and plain titles, one to three subtitles of large and small levels, pictures on the right, the
// left or none (placeholders by display hint), some titles long enough for two lines.
json listReply(const std::string& name) {
  static const char* kLayouts[] = {"image-right", "image-left", "no-image", "image-right"};
  static const char* kHints[] = {"cafe", "restaurant", "cinema", "shopping"};
  json entities = json::array();
  for (int i = 0; i < kEntities; ++i) {
    std::string n = std::to_string(i + 1);
    json title = {{"text", i % 5 == 2 ? name + " " + n + " with a long name that wraps in the row"
                                      : name + " " + n}};
    if (i % 2 == 0) title["url"] = "https://example.com/" + name + "/" + n;
    json subtitles = json::array({{{"text", n + " High Street"}, {"level", 3}}});
    if (i % 3 != 0) subtitles.push_back({{"text", "Open until " + n + "pm"}, {"level", 4}});
    if (i % 4 == 1) subtitles.push_back({{"text", "4." + n + " stars"}, {"level", 1}});
    entities.push_back({{"obid", name + "-" + n},
                        {"layout", kLayouts[i % 4]},
                        {"title", title},
                        {"subTitles", subtitles},
                        {"properties",
                         {{"display_hint", property(kHints[i % 4])},
                          {"bucket", property("Bucket " + std::to_string(i / 5))}}}});
  }
  return {{"fullAnswerText", "Here are twenty places near you."}, {"answerEntities", entities}};
}

struct ListAnswers {
  testsupport::TempDir dir;
  std::shared_ptr<platform::ManagedObjectContext> moc;
  std::vector<std::shared_ptr<ZubAnswer>> answers;
  ListAnswers() {
    auto opened = platform::PersistentStore::open(dir / "Zub.cd.sqlite", ZubModel::shared());
    if (!opened) return;
    moc = platform::ManagedObjectContext::create(*opened);
    for (const char* name : {"Cafe", "Bistro"}) {
      auto answer =
          std::dynamic_pointer_cast<ZubAnswer>(moc->insertNewObject(ZubAnswer::entityName()));
      answer->populateFromAnswerDictionary(listReply(name));
      answers.push_back(answer);
    }
  }
};

void BM_LayOutAListAnswerOf20Entities(benchmark::State& state) {
  ui::TextMeasurer::setCurrent(std::make_shared<ui::PangoTextMeasurer>());
  ListAnswers lists;
  if (lists.answers.size() != 2 || lists.answers[0]->answerEntities().size() != kEntities) {
    state.SkipWithError("the answers were not made");
    return;
  }
  std::vector<std::vector<std::shared_ptr<ZubAnswerEntity>>> entities;
  for (const auto& answer : lists.answers) entities.push_back(answer->answerEntities());
  std::vector<std::shared_ptr<ZubListCell>> rows;
  for (int i = 0; i < kEntities; ++i) rows.push_back(std::make_shared<ZubListCell>());
  size_t turn = 0;
  double height = 0;
  for (auto _ : state) {
    const auto& shown = entities[turn++ % 2];
    height = 0;
    for (int i = 0; i < kEntities; ++i) {
      double rowHeight = ZubListCell::cellHeightForEntity(*shown[i]);
      rows[i]->setFrame(ui::Rect(0, height, 320, rowHeight));
      rows[i]->setEntity(shown[i]);
      rows[i]->layoutIfNeeded();
      height += rowHeight;
    }
    benchmark::DoNotOptimize(height);
  }
  state.counters["height"] = height;
  rows.clear();
  ui::TextMeasurer::setCurrent(nullptr);
}
BENCHMARK(BM_LayOutAListAnswerOf20Entities)->Unit(benchmark::kMillisecond);

}  // namespace
