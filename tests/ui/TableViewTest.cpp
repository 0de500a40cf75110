/*
 * Exercises a table's geometry, cell reuse, scrolling, selection and batch updates against a model
 * of plain vectors. Each item has an id that its cell carries as a tag, so comparing tags with the
 * model shows whether a cell sits at the right row. Tests change the model, tell the table of the
 * same change, and let expectCellsMatchModel walk every row. Batches that disagree with the model
 * must yield an error and still leave the table matching it. The random test builds long runs of
 * valid batches to cover combinations the hand-written ones do not.
 */
#include "ui/TableView.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ui/Label.h"

namespace ui {
namespace {

// A data source and delegate over sections of item ids; every cell it makes is tagged with the
// id of its row, so a test can tell which item a cell shows.
class Items : public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<std::vector<long>> sections;
  // Keeps the order of height and cell requests, so a test can show that heights come first.
  std::vector<std::string> calls;
  // Counts only cells the reuse queue could not supply, which puts a bound on how well scrolling
  // reuses them.
  int cellsMade = 0;

  size_t numberOfSectionsInTableView(TableView&) override { return sections.size(); }
  // A section past the end has no rows, so a table asking with an outdated index does not read
  // outside the vector.
  size_t numberOfRowsInSection(TableView&, size_t section) override {
    return section < sections.size() ? sections[section].size() : 0;
  }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath p) override {
    calls.push_back("cell");
    auto cell = table.dequeueReusableCellWithIdentifier("Item");
    if (!cell) {
      cell = std::make_shared<TableViewCell>("Item");
      ++cellsMade;
    }
    // Set on reused cells too; otherwise one would keep the id of the row it showed before.
    cell->setTag(sections[p.section][p.row]);
    return cell;
  }
  double heightForRowAtIndexPath(TableView&, IndexPath) override {
    calls.push_back("height");
    return 40;
  }
  double heightForHeaderInSection(TableView&, size_t) override { return 20; }
  std::shared_ptr<View> viewForHeaderInSection(TableView&, size_t section) override {
    auto v = std::make_shared<View>();
    v->setTag(1000 + static_cast<long>(section));
    return v;
  }
};

struct TableFixture : testing::Test {
  std::shared_ptr<Items> items = std::make_shared<Items>();
  std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect(0, 0, 320, 200));
  long nextId = 1;

  // Ids carry on from nextId, so a refill shares none with an earlier fill, and a cell left over
  // from before would show a wrong tag.
  void fill(size_t sectionCount, size_t rows) {
    items->sections.assign(sectionCount, {});
    for (auto& s : items->sections) {
      for (size_t r = 0; r < rows; ++r) s.push_back(nextId++);
    }
    table->setDataSource(items);
    table->setTableDelegate(items);
    table->layoutIfNeeded();
  }

  // Every visible cell shows the item now at its row, and exactly the rows in view have cells.
  void expectCellsMatchModel() {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(table->numberOfSections(), items->sections.size());
    double top = table->contentOffset().y, bottom = top + table->bounds().height();
    for (size_t s = 0; s < items->sections.size(); ++s) {
      ASSERT_EQ(table->numberOfRowsInSection(s), items->sections[s].size()) << "section " << s;
      for (size_t r = 0; r < items->sections[s].size(); ++r) {
        Rect rect = table->rectForRowAtIndexPath({s, r});
        // Both comparisons are strict: at offset 0 with a height of 200, a row at 180 to 220 is in
        // view, while one starting at 200 only touches the edge and must have no cell.
        bool inView = rect.maxY() > top && rect.y() < bottom;
        auto cell = table->cellForRowAtIndexPath({s, r});
        ASSERT_EQ(cell != nullptr, inView) << s << "," << r;
        if (cell) {
          EXPECT_EQ(cell->tag(), items->sections[s][r]) << s << "," << r;
          EXPECT_EQ(cell->frame(), rect);
          EXPECT_EQ(cell->superview().get(), table.get());
          EXPECT_EQ(table->indexPathForCell(cell.get()), (IndexPath{s, r}));
        }
      }
    }
  }
};

// All 3 x 5 = 15 heights must be logged ahead of the first cell. Row {1, 0} starts at 220 + 20 =
// 240, below the 200 points in view.
TEST_F(TableFixture, HeightsAreAskedBeforeAnyCellAndOnlyVisibleRowsGetCells) {
  fill(3, 5);  // each section: 20 header + 5 x 40 = 220
  auto firstCell = std::find(items->calls.begin(), items->calls.end(), "cell");
  EXPECT_EQ(std::count(items->calls.begin(), firstCell, "height"), 15);
  EXPECT_EQ(table->contentSize(), (Size{320, 660}));
  EXPECT_EQ(table->visibleCells().size(), 5u);  // rows at 20..220 meet 0..200
  EXPECT_EQ(table->cellForRowAtIndexPath({2, 0}), nullptr);
  EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}), Rect(0, 240, 320, 40));
  ASSERT_NE(table->viewWithTag(1000), nullptr);
  EXPECT_EQ(table->viewWithTag(1000)->frame(), Rect(0, 0, 320, 20));
  expectCellsMatchModel();
}

TEST_F(TableFixture, ScrollingReusesCellsWithoutStaleState) {
  fill(10, 5);
  table->cellForRowAtIndexPath({0, 0})->contentView()->addSubview(std::make_shared<Label>());
  table->selectRowAtIndexPath(IndexPath{0, 1}, false, TableViewScrollPosition::None);
  // Steps of 37 are shorter than a row, so rows come and go gradually and at offsets that cut
  // through them.
  for (double y = 0; y < 1500; y += 37) {
    table->setContentOffset({0, y});
    expectCellsMatchModel();
  }
  // At most six rows can meet 200 points: the four between the first and the last take 160, or 180
  // with a header among them.
  EXPECT_LE(items->cellsMade, 8);  // never more than a screenful and a spare
  // The loop ends at offset 1480, far from the selected row, so no cell in view may still look
  // selected. Scrolling back must bring the selection back, as it belongs to the row and not to
  // the cell.
  for (auto& cell : table->visibleCells()) {
    IndexPath p = *table->indexPathForCell(cell.get());
    EXPECT_EQ(cell->isSelected(), p == (IndexPath{0, 1}));
  }
  table->scrollToRowAtIndexPath({0, 0}, TableViewScrollPosition::Top, false);
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 1})->isSelected());
}

TEST_F(TableFixture, ScrollToRowPutsItAtTheTopWithinTheContent) {
  fill(10, 5);
  table->scrollToRowAtIndexPath({3, 2}, TableViewScrollPosition::Top, false);
  EXPECT_EQ(table->contentOffset().y, 3 * 220 + 20 + 80);
  // Row {9, 4} starts at 2160, but the content of 2200 allows no offset beyond 2000. The target is
  // read at once, even though this scroll is animated.
  table->scrollToRowAtIndexPath({9, 4}, TableViewScrollPosition::Top, true);
  EXPECT_EQ(table->contentOffset().y, 2200 - 200);
  expectCellsMatchModel();
}

TEST_F(TableFixture, ScrollToRowKeepsAFirstRowsHeaderAndStaysClearOfTheInsets) {
  fill(10, 5);  // sections of 220: a 20-point header, then 5 rows of 40
  table->setContentInset({12, 0, 30, 0});
  // The 158 points between the insets. At offset y they cover the content from y + 12 to y + 170.
  // Row {3, 0} runs from 680 to 720 and its header starts at 660, so at offset 640 the span 652 to
  // 810 already shows both and None leaves the offset alone.
  const double visible = 200 - 12 - 30;
  using P = TableViewScrollPosition;
  struct Case {
    const char* name;
    double from;
    IndexPath row;
    P position;
    double y;
  } cases[] = {
      {"first row with its header", 0, {3, 0}, P::Top, 660 - 12},
      {"another row", 0, {3, 2}, P::Top, 760 - 12},
      {"first section", 500, {0, 0}, P::Top, -12},
      {"above the bottom inset", 0, {3, 2}, P::Bottom, 800 - 12 - visible},
      {"header and row in the middle", 0, {3, 0}, P::Middle, (660 + 720) / 2.0 - 12 - visible / 2},
      {"none: from above", 0, {3, 0}, P::None, 720 - 12 - visible},
      {"none: from below", 900, {3, 0}, P::None, 660 - 12},
      {"none: already shown", 640, {3, 0}, P::None, 640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case sets its own start, because None depends on where the table stands.
    table->setContentOffset({0, c.from});
    table->scrollToRowAtIndexPath(c.row, c.position, false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, c.y);
  }
}

// The change runs between beginUpdates and endUpdates, and alters the model and tells the table in
// ways that do not agree.
struct BadBatch {
  const char* name;
  std::function<void(Items&, TableView&)> change;
};

TEST_F(TableFixture, InconsistentBatchesAreReportedAndTheTableReloads) {
  // The last three cases keep the row counts right, so only the indices can give them away:
  // deleting one of 5 rows leaves 4, yet row 7 never existed or row 0 is also reloaded; adding one
  // gives 6, yet row 9 is past the end. In the second case 3 + 2 sections are announced but the
  // model has 4.
  const BadBatch cases[] = {
      {"row added without insert", [](Items& m, TableView&) { m.sections[0].push_back(99); }},
      {"section count off",
       [](Items& m, TableView& t) {
         m.sections.push_back({1});
         t.insertSections({0, 1}, TableViewRowAnimation::Fade);
       }},
      {"delete past the end",
       [](Items& m, TableView& t) {
         m.sections[1].pop_back();
         t.deleteRowsAtIndexPaths({{1, 7}}, TableViewRowAnimation::Top);
       }},
      {"delete and reload one row",
       [](Items& m, TableView& t) {
         m.sections[1].erase(m.sections[1].begin());
         t.deleteRowsAtIndexPaths({{1, 0}}, TableViewRowAnimation::Top);
         t.reloadRowsAtIndexPaths({{1, 0}}, TableViewRowAnimation::Top);
       }},
      {"insert past the new end",
       [](Items& m, TableView& t) {
         m.sections[0].push_back(77);
         t.insertRowsAtIndexPaths({{0, 9}}, TableViewRowAnimation::Top);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled again because the case before left the model changed.
    fill(3, 5);
    table->beginUpdates();
    c.change(*items, *table);
    auto error = table->endUpdates();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, TableView::kErrorDomain);
    expectCellsMatchModel();
  }
}

TEST_F(TableFixture, RowOperationsInsideAChangedSectionAreAbsorbed) {
  fill(3, 5);
  table->beginUpdates();
  items->sections[1] = {nextId++, nextId++};
  table->reloadSections({1}, TableViewRowAnimation::Fade);
  // Counted by itself this would leave 5 - 1 = 4 rows where the model has 2. It must be dropped,
  // as section 1 is reloaded as a whole.
  table->deleteRowsAtIndexPaths({{1, 4}}, TableViewRowAnimation::Fade);
  items->sections.insert(items->sections.begin(), {nextId++});
  table->insertSections({0}, TableViewRowAnimation::Fade);
  // Uses the new index. The inserted section 0 holds one row, so row 3 would be out of range if
  // the section's own insertion did not cover it.
  table->insertRowsAtIndexPaths({{0, 3}}, TableViewRowAnimation::Fade);
  EXPECT_FALSE(table->endUpdates().has_value());
  expectCellsMatchModel();
}

// The reference model: applies a random batch to plain vectors in the framework's order
// (deletes and reloads by old index, then inserts by new index) and tells the table the same.
TEST_F(TableFixture, RandomBatchesMatchAReferenceModel) {
  // The fixed seed makes a failing batch come back on the next run of the same build.
  std::mt19937 rng(20261214);
  auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
  for (int round = 0; round < 40; ++round) {
    fill(1 + rng() % 6, rng() % 6);
    table->setContentOffset({0, static_cast<double>(rng() % 300)});
    for (int step = 0; step < 12; ++step) {
      // A reference to the live data source; it is left alone until the whole batch has been
      // worked out.
      auto& model = items->sections;
      // Deletes and reloads hold indices from before the batch, inserts those from after it. The
      // same goes for the row lists below.
      std::set<size_t> delSec, reloadSec, insSec;
      std::vector<IndexPath> delRows, reloadRows, insRows;
      std::vector<std::vector<long>> survivors;  // after deletes, with reloads applied
      for (size_t s = 0; s < model.size(); ++s) {
        if (chance(10)) {
          delSec.insert(s);
          continue;
        }
        if (chance(10)) {
          reloadSec.insert(s);
          std::vector<long> fresh(rng() % 5);
          for (auto& id : fresh) id = nextId++;
          survivors.push_back(fresh);
          if (chance(30)) delRows.push_back({s, 0});  // absorbed by the reload
          continue;
        }
        std::vector<long> rows;
        for (size_t r = 0; r < model[s].size(); ++r) {
          if (chance(15)) {
            delRows.push_back({s, r});
          } else if (chance(15)) {
            reloadRows.push_back({s, r});
            // A reloaded row gets a new id, so a cell that was not asked for again would show the
            // old one.
            rows.push_back(nextId++);
          } else {
            rows.push_back(model[s][r]);
          }
        }
        survivors.push_back(rows);
      }
      // Inserted rows of surviving sections, at new indices.
      std::vector<bool> survivorFresh;
      // Skips deleted sections so that survivorFresh lines up with survivors, entry by entry.
      for (size_t s = 0, k = 0; s < model.size(); ++s) {
        if (delSec.count(s)) continue;
        survivorFresh.push_back(reloadSec.count(s) > 0);
        ++k;
      }
      // Interleave new sections among the survivors.
      std::vector<std::vector<long>> next;
      std::vector<bool> nextIsNew, nextIsFresh;
      size_t k = 0;
      // Places survivors in their old order with new sections mixed in; once they are used up,
      // each further section has a 15 percent chance.
      while (k < survivors.size() || chance(15)) {
        if (k < survivors.size() && !chance(15)) {
          next.push_back(survivors[k]);
          nextIsNew.push_back(false);
          nextIsFresh.push_back(survivorFresh[k]);
          ++k;
        } else {
          // The length of next is the index the new section will have after the batch.
          insSec.insert(next.size());
          std::vector<long> fresh(rng() % 4);
          for (auto& id : fresh) id = nextId++;
          next.push_back(fresh);
          nextIsNew.push_back(true);
          nextIsFresh.push_back(true);
        }
        if (next.size() > 12) break;
      }
      // Neither the model nor the table has been touched yet, so giving up here leaves them in
      // agreement.
      if (k < survivors.size()) continue;  // the model grew too long; try another batch
      for (size_t t = 0; t < next.size(); ++t) {
        if (nextIsFresh[t]) {
          // The fresh section already counts this row, so the table must not add another for it.
          if (chance(20) && !next[t].empty()) insRows.push_back({t, 0});  // absorbed
          continue;
        }
        std::vector<long> rows;
        size_t r = 0;
        while (r < next[t].size() || chance(20)) {
          if (r < next[t].size() && !chance(20)) {
            rows.push_back(next[t][r++]);
          } else {
            // With rows 7 and 8 kept and one added between them, rows holds one entry at this
            // point, so the insert is recorded at index 1.
            insRows.push_back({t, rows.size()});
            rows.push_back(nextId++);
          }
        }
        next[t] = rows;
      }
      model = next;
      table->beginUpdates();
      // Sections are inserted before rows are deleted, yet the row deletes still carry old
      // indices: the order of the calls must not shift them.
      table->deleteSections(delSec, TableViewRowAnimation::Fade);
      table->reloadSections(reloadSec, TableViewRowAnimation::Fade);
      table->insertSections(insSec, TableViewRowAnimation::Fade);
      table->deleteRowsAtIndexPaths(delRows, TableViewRowAnimation::Top);
      table->reloadRowsAtIndexPaths(reloadRows, TableViewRowAnimation::Bottom);
      table->insertRowsAtIndexPaths(insRows, TableViewRowAnimation::Automatic);
      auto error = table->endUpdates();
      ASSERT_FALSE(error.has_value()) << error->toString();
      expectCellsMatchModel();
      if (chance(30)) {
        table->setContentOffset({0, static_cast<double>(rng() % 400)});
        // Deletes may have made the content shorter than the offset just picked, so this brings it
        // back to the furthest one allowed.
        table->setContentOffset(
            {0, std::min(table->contentOffset().y, table->maximumContentOffset().y)});
        expectCellsMatchModel();
      }
    }
  }
}

// Outside beginUpdates each call is a batch of its own, so the model is changed first and a
// failure shows up in lastUpdateError. Deleting row 0 moves the selection from row 2 to row 1;
// deleting its section clears it.
TEST_F(TableFixture, SelectionFollowsRowsAndDeletedSelectionClears) {
  fill(3, 5);
  table->selectRowAtIndexPath(IndexPath{0, 2}, false, TableViewScrollPosition::None);
  items->sections[0].erase(items->sections[0].begin());
  table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 1})->isSelected());
  items->sections.erase(items->sections.begin());
  table->deleteSections({0}, TableViewRowAnimation::Fade);
  EXPECT_FALSE(table->indexPathForSelectedRow().has_value());
  EXPECT_FALSE(table->lastUpdateError().has_value());
}

TEST(TableViewCellTest, StateIsStoredBeforeItReachesDescendants) {
  auto cell = std::make_shared<TableViewCell>("X");
  auto label = std::make_shared<Label>();
  cell->contentView()->addSubview(label);
  auto selectedBackground = std::make_shared<View>();
  cell->setSelectedBackgroundView(selectedBackground);
  cell->setSelected(true);
  EXPECT_TRUE(cell->isSelected());
  EXPECT_TRUE(label->isHighlighted());
  EXPECT_FALSE(selectedBackground->isHidden());
  cell->prepareForReuse();
  EXPECT_FALSE(cell->isSelected());
  EXPECT_FALSE(label->isHighlighted());
  EXPECT_TRUE(selectedBackground->isHidden());
  // With style None a highlight must leave the selected background hidden.
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->setHighlighted(true);
  EXPECT_TRUE(selectedBackground->isHidden());
}

}  // namespace
}  // namespace ui
