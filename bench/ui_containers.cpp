// Costs of the table: scrolling a screenful of a long table, and a batch inserting a section.
#include <benchmark/benchmark.h>

#include "platform/Log.h"
#include "ui/TableView.h"

namespace {

class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  size_t sections = 100;
  size_t numberOfSectionsInTableView(ui::TableView&) override { return sections; }
  size_t numberOfRowsInSection(ui::TableView&, size_t) override { return 5; }
  std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table,
                                                           ui::IndexPath) override {
    auto cell = table.dequeueReusableCellWithIdentifier("Row");
    return cell ? cell : std::make_shared<ui::TableViewCell>("Row");
  }
  double heightForRowAtIndexPath(ui::TableView&, ui::IndexPath p) override {
    return 30 + static_cast<double>(p.row * 7 % 23);
  }
  double heightForHeaderInSection(ui::TableView&, size_t) override { return 24; }
};

// One frame of a scroll: the offset moves and the table lays out the rows now in view.
void BM_TableScrollFrame(benchmark::State& state) {
  platform::Log::setLevel(platform::LogLevel::Off);
  auto rows = std::make_shared<Rows>();
  auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 480));
  table->setDataSource(rows);
  table->setTableDelegate(rows);
  table->layoutIfNeeded();
  double y = 0, step = 13;
  for (auto _ : state) {
    y += step;
    if (y > table->maximumContentOffset().y || y < 0) step = -step, y += 2 * step;
    table->setContentOffset({0, y});
    benchmark::DoNotOptimize(table->visibleCells().size());
  }
}
BENCHMARK(BM_TableScrollFrame);

// A batch inserting one section into a table of 100.
void BM_TableInsertSection(benchmark::State& state) {
  platform::Log::setLevel(platform::LogLevel::Off);
  auto rows = std::make_shared<Rows>();
  auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 480));
  table->setDataSource(rows);
  table->setTableDelegate(rows);
  for (auto _ : state) {
    state.PauseTiming();
    rows->sections = 100;
    table->reloadData();
    table->setContentOffset({0, 2000});
    rows->sections = 101;
    state.ResumeTiming();
    table->beginUpdates();
    table->insertSections({50}, ui::TableViewRowAnimation::Fade);
    benchmark::DoNotOptimize(table->endUpdates());
  }
}
BENCHMARK(BM_TableInsertSection);

}  // namespace
