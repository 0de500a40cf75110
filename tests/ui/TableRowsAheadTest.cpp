#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/ImageContext.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace ui {
namespace {

// A view that counts its drawings.
class DrawCounter : public View {
 public:
  using View::View;
  int draws = 0;
  void drawRect(cairo_t*, const Rect&) override { ++draws; }
};

// One section of rows 40 points high, each cell tagged with its item and holding a counter.
class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<long> items;
  int cellCalls = 0;
  std::vector<IndexPath> displayed;

  size_t numberOfRowsInSection(TableView&, size_t) override { return items.size(); }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath p) override {
    ++cellCalls;
    auto cell = table.dequeueReusableCellWithIdentifier("Row");
    if (!cell) {
      cell = std::make_shared<TableViewCell>("Row");
      cell->contentView()->addSubview(std::make_shared<DrawCounter>(Rect(0, 0, 10, 10)));
    }
    cell->setTag(items[p.row]);
    return cell;
  }
  double heightForRowAtIndexPath(TableView&, IndexPath) override { return 40; }
  void willDisplayCell(TableView&, TableViewCell&, IndexPath p) override { displayed.push_back(p); }
};

int drawsOf(const TableViewCell& cell) {
  return static_cast<DrawCounter&>(*cell.contentView()->subviews().front()).draws;
}

// A table of 200 points (five rows in view) over 30 rows, in a window that has drawn its frame.
struct TableRowsAheadTest : testing::Test {
  std::shared_ptr<Window> window = std::make_shared<Window>(Size{320, 300}, 1);
  std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect(0, 0, 320, 200));
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  ImageContext context{{320, 300}, true, 1};

  void SetUp() override {
    for (long i = 0; i < 30; ++i) rows->items.push_back(100 + i);
    table->setDataSource(rows);
    table->setTableDelegate(rows);
    table->setPreparesRowsAhead(true);
    window->addSubview(table);
    window->layoutIfNeeded();
  }
  void drawFrame() { window->drawDirtyRect(context.cairo(), 1); }
  void runIdle() {
    drawFrame();
    while (window->runIdleStep()) {
    }
  }
  std::vector<size_t> preparedRows() const {
    std::vector<size_t> prepared;
    for (size_t r = 0; r < rows->items.size(); ++r) {
      if (table->preparedCellForRowAtIndexPath({0, r})) prepared.push_back(r);
    }
    return prepared;
  }
};

TEST_F(TableRowsAheadTest, RowsAheadAreMadeOnlyInQuietMomentsOneAStep) {
  EXPECT_EQ(rows->cellCalls, 5);
  EXPECT_TRUE(preparedRows().empty());
  // A frame is due: nothing is made ahead.
  EXPECT_TRUE(window->needsRedraw());
  EXPECT_FALSE(window->runIdleStep());
  EXPECT_EQ(rows->cellCalls, 5);

  drawFrame();
  EXPECT_TRUE(window->runIdleStep());
  EXPECT_EQ(rows->cellCalls, 6);
  EXPECT_EQ(preparedRows(), (std::vector<size_t>{5}));
  auto cell = table->preparedCellForRowAtIndexPath({0, 5});
  EXPECT_EQ(cell->tag(), 105);
  EXPECT_EQ(cell->superview(), nullptr);  // no subview: nothing sees it yet
  EXPECT_EQ(cell->frame(), table->rectForRowAtIndexPath({0, 5}));
  EXPECT_EQ(drawsOf(*cell), 1);  // drawn once off screen
  EXPECT_EQ(rows->displayed.size(), 5u);

  // One screen below the rows in view, none above the top.
  while (window->runIdleStep()) {
  }
  EXPECT_EQ(preparedRows(), (std::vector<size_t>{5, 6, 7, 8, 9}));
  EXPECT_EQ(rows->cellCalls, 10);
}

TEST_F(TableRowsAheadTest, APreparedCellIsShownWithoutBeingMadeAgain) {
  runIdle();
  auto prepared = table->preparedCellForRowAtIndexPath({0, 6});
  ASSERT_NE(prepared, nullptr);
  const int calls = rows->cellCalls;
  table->setContentOffset({0, 120});  // rows 3 to 7 in view
  EXPECT_EQ(rows->cellCalls, calls);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 6}), prepared);
  EXPECT_EQ(prepared->superview().get(), table.get());
  EXPECT_EQ(table->preparedCellForRowAtIndexPath({0, 6}), nullptr);
  EXPECT_EQ(rows->displayed.back(), (IndexPath{0, 7}));  // willDisplayCell when it shows
  for (size_t r = 3; r <= 7; ++r) {
    EXPECT_EQ(table->cellForRowAtIndexPath({0, r})->tag(), rows->items[r]) << r;
  }
  // Then the rows a screen below and above are made ready in turn.
  runIdle();
  EXPECT_EQ(preparedRows(), (std::vector<size_t>{0, 1, 2, 8, 9, 10, 11, 12}));
}

TEST_F(TableRowsAheadTest, ChangedRowsLoseTheirPreparedCellsAndMovedRowsKeepThem) {
  runIdle();
  auto seventh = table->preparedCellForRowAtIndexPath({0, 7});
  auto eighth = table->preparedCellForRowAtIndexPath({0, 8});
  ASSERT_TRUE(seventh && eighth);

  rows->items[7] = 999;
  table->reloadRowsAtIndexPaths({{0, 7}}, TableViewRowAnimation::None);
  EXPECT_EQ(table->preparedCellForRowAtIndexPath({0, 7}), nullptr);

  rows->items.erase(rows->items.begin() + 6);
  table->deleteRowsAtIndexPaths({{0, 6}}, TableViewRowAnimation::None);
  EXPECT_EQ(table->preparedCellForRowAtIndexPath({0, 7}), eighth);  // row 8 is row 7 now
  EXPECT_EQ(eighth->tag(), rows->items[7]);

  // Made again with what the row holds now.
  runIdle();
  EXPECT_EQ(table->preparedCellForRowAtIndexPath({0, 6})->tag(), 999);

  table->reloadData();
  EXPECT_TRUE(preparedRows().empty());
}

TEST_F(TableRowsAheadTest, CellsOfRowsFarAwayGoBackToTheReuseQueue) {
  runIdle();
  auto prepared = table->preparedCellForRowAtIndexPath({0, 9});
  ASSERT_NE(prepared, nullptr);
  table->setContentOffset({0, 800});  // rows 20 to 24 in view
  EXPECT_TRUE(preparedRows().empty());
  // The cells given up are reused for the rows that came into view.
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 20})->superview().get(), table.get());
  bool reused = false;
  for (auto& cell : table->visibleCells()) reused = reused || cell == prepared;
  EXPECT_TRUE(reused);
}

TEST_F(TableRowsAheadTest, NothingIsPreparedWhenOffOrOutOfTheWindow) {
  table->setPreparesRowsAhead(false);
  runIdle();
  EXPECT_TRUE(preparedRows().empty());
  EXPECT_EQ(rows->cellCalls, 5);

  table->setPreparesRowsAhead(true);
  drawFrame();
  EXPECT_TRUE(window->runIdleStep());
  EXPECT_EQ(preparedRows().size(), 1u);
  table->removeFromSuperview();
  EXPECT_TRUE(preparedRows().empty());
  EXPECT_FALSE(window->runIdleStep());  // its job went with it
}

}  // namespace
}  // namespace ui
