#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/TableView.h"

namespace ui {
namespace {

// Sections of 2 rows of 40 points; each section's header and footer height and whether it has
// views come from the table below. Header views are tagged 100 + section, footers 200 + section.
class SectionViews : public TableViewDataSource, public TableViewDelegate {
 public:
  struct Section {
    double header;
    double footer;
    bool headerView;
    bool footerView;
  };
  std::vector<Section> sections;
  int headerViewsAsked = 0;

  size_t numberOfSectionsInTableView(TableView&) override { return sections.size(); }
  size_t numberOfRowsInSection(TableView&, size_t) override { return 2; }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath) override {
    auto cell = table.dequeueReusableCellWithIdentifier("Row");
    return cell ? cell : std::make_shared<TableViewCell>("Row");
  }
  double heightForRowAtIndexPath(TableView&, IndexPath) override { return 40; }
  double heightForHeaderInSection(TableView&, size_t s) override { return sections[s].header; }
  double heightForFooterInSection(TableView&, size_t s) override { return sections[s].footer; }
  std::shared_ptr<View> viewForHeaderInSection(TableView&, size_t s) override {
    ++headerViewsAsked;
    if (!sections[s].headerView) return nullptr;
    auto view = std::make_shared<View>(Rect(0, 0, 320, 5));
    view->setTag(100 + static_cast<long>(s));
    return view;
  }
  std::shared_ptr<View> viewForFooterInSection(TableView&, size_t s) override {
    if (!sections[s].footerView) return nullptr;
    auto view = std::make_shared<View>();
    view->setTag(200 + static_cast<long>(s));
    return view;
  }
};

struct TableSectionViewsTest : testing::Test {
  std::shared_ptr<SectionViews> model = std::make_shared<SectionViews>();
  std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect(0, 0, 320, 460));

  void show() {
    table->setDataSource(model);
    table->setTableDelegate(model);
    table->layoutIfNeeded();
  }
  std::shared_ptr<View> tagged(long tag) {
    for (const auto& view : table->subviews()) {
      if (view->tag() == tag) return view;
    }
    return nullptr;
  }
};

TEST_F(TableSectionViewsTest, ViewsFillTheirSectionsHeaderAndFooterAcrossTheTable) {
  model->sections = {
      {30, 14, true, true},    // both views
      {0, 20, true, true},     // no header height: no header view is asked for
      {2, 0, true, true},      // no footer height: no footer view
      {12, 12, false, false},  // the delegate has no views: the space stays empty
  };
  show();
  struct Expect {
    long tag;
    bool present;
    Rect frame;
  };
  // Section tops: 0, 30 + 80 + 14 = 124, 124 + 80 + 20 = 224, 224 + 2 + 80 = 306.
  const Expect expected[] = {
      {100, true, {0, 0, 320, 30}},
      {200, true, {0, 110, 320, 14}},
      {101, false, {}},
      {201, true, {0, 204, 320, 20}},
      {102, true, {0, 224, 320, 2}},
      {202, false, {}},
      {103, false, {}},
      {203, false, {}},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.tag);
    auto view = tagged(e.tag);
    ASSERT_EQ(view != nullptr, e.present);
    if (view) {
      EXPECT_EQ(view->frame(), e.frame);
    }
  }
  EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}), Rect(0, 124, 320, 40));
  EXPECT_EQ(model->headerViewsAsked, 3);
}

TEST_F(TableSectionViewsTest, ViewsFollowTheirSectionsThroughABatchAndScrolling) {
  model->sections.assign(3, {10, 20, true, true});
  show();
  ASSERT_TRUE(tagged(100));
  // A new first section: every view is asked for again and sits over its new section.
  model->sections.insert(model->sections.begin(), {50, 20, true, true});
  table->beginUpdates();
  table->insertSections({0}, TableViewRowAnimation::Fade);
  ASSERT_FALSE(table->endUpdates());
  for (long s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    auto header = tagged(100 + s);
    ASSERT_TRUE(header);
    Rect section = table->rectForSection(static_cast<size_t>(s));
    EXPECT_EQ(header->frame(), Rect(0, section.y(), 320, model->sections[s].header));
    auto footer = tagged(200 + s);
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->frame().maxY(), section.maxY());
  }
  // Sections far out of view give their views up.
  model->sections.assign(30, {10, 20, true, true});
  table->reloadData();
  table->layoutIfNeeded();
  table->setContentOffset({0, 20 * 110});
  table->layoutIfNeeded();
  EXPECT_EQ(tagged(100), nullptr);
  EXPECT_EQ(tagged(200), nullptr);
  EXPECT_TRUE(tagged(120));
}

}  // namespace
}  // namespace ui
