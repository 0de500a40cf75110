/*
 * Checks which parts a table cell makes for itself, where it lays them out, and when a table
 * announces a cell to its delegate. The layout tests give a cell a frame, ask for its parts, force
 * a layout and compare frames. The last test drives a table through a small data source that also
 * acts as delegate: the table asks it for a configured cell, then announces that cell before
 * adding it, and the log of announcements is compared after each layout.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"

namespace ui {
namespace {

// The scale of 1 makes a pixel one point, so the layout cases can give image sizes in points. The
// surface reference made here is dropped again before returning.
std::shared_ptr<Image> solidImage(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  auto image = std::make_shared<Image>(surface, 1);
  cairo_surface_destroy(surface);
  return image;
}

TEST(TableViewCellStyleTest, CustomCellHasNoLabelNorImageView) {
  TableViewCell cell("Row");
  EXPECT_EQ(cell.style(), TableViewCellStyle::Custom);
  EXPECT_EQ(cell.textLabel(), nullptr);
  EXPECT_EQ(cell.imageView(), nullptr);
}

TEST(TableViewCellStyleTest, DefaultCellMakesOneLabelAndImageViewInsideTheContentView) {
  TableViewCell cell(TableViewCellStyle::Default, "Row");
  auto label = cell.textLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(cell.textLabel(), label);
  EXPECT_EQ(label->superview(), cell.contentView());
  auto image = cell.imageView();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(cell.imageView(), image);
  EXPECT_EQ(image->superview(), cell.contentView());
}

// Where the label lands in a 320 x 44 cell, with or without an image and an accessory.
TEST(TableViewCellStyleTest, DefaultLayoutPlacesLabelAfterTheImage) {
  struct Case {
    const char* name;
    int imageWidth;  // 0: no image view at all
    bool accessory;
    Rect label;
    Rect image;
  };
  // The label ends 10 points short of the cell: 15 + 295 = 310. An image 20 wide starts at 15 and
  // ends at 35, and 15 more points put the label at 50; its y is (44 - 10) / 2 = 17. With the
  // accessory the label ends at 280.
  const std::vector<Case> cases = {
      {"label alone", 0, false, Rect(15, 0, 295, 44), Rect()},
      {"with a 20 x 10 image", 20, false, Rect(50, 0, 260, 44), Rect(15, 17, 20, 10)},
      {"with an accessory of 15", 0, true, Rect(15, 0, 265, 44), Rect()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cellPtr = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Row");
    TableViewCell& cell = *cellPtr;
    cell.setFrame(Rect(0, 0, 320, 44));
    auto label = cell.textLabel();
    // The image view is asked for only when the case has an image, so the other cases lay out a
    // cell whose image view was never requested.
    if (c.imageWidth) cell.imageView()->setImage(solidImage(c.imageWidth, 10));
    if (c.accessory) cell.setAccessoryView(std::make_shared<View>(Rect(0, 0, 15, 15)));
    cell.layoutIfNeeded();
    EXPECT_EQ(label->frame(), c.label);
    if (c.imageWidth) {
      EXPECT_EQ(cell.imageView()->frame(), c.image);
    }
  }
}

TEST(TableViewCellStyleTest, ImageViewWithoutImageIsHiddenAndTakesNoRoom) {
  auto cellPtr = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Row");
  TableViewCell& cell = *cellPtr;
  cell.setFrame(Rect(0, 0, 320, 44));
  auto image = cell.imageView();
  auto label = cell.textLabel();
  cell.layoutIfNeeded();
  EXPECT_TRUE(image->isHidden());
  EXPECT_EQ(label->frame().x(), 15);
}

// Records every will-display call with the row and the text the cell held at that moment.
class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<std::string> texts;
  std::vector<std::string> displayed;

  size_t numberOfRowsInSection(TableView&, size_t) override { return texts.size(); }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath p) override {
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Cell");
    cell->textLabel()->setText(texts[p.row]);
    return cell;
  }
  void willDisplayCell(TableView& table, TableViewCell& cell, IndexPath p) override {
    EXPECT_EQ(cell.superview(), nullptr) << "told before the cell is on screen";
    (void)table;
    // Logging the text along with the row shows that the cell was already filled in when it was
    // announced.
    displayed.push_back(std::to_string(p.row) + ":" + cell.textLabel()->text());
    // The test reads this colour back later, to show that what the delegate sets here survives the
    // cell being shown.
    cell.textLabel()->setBackgroundColor(Color::clear());
  }
};

TEST(TableViewWillDisplayTest, EachCellIsAnnouncedOnceWhenItComesOnScreen) {
  auto rows = std::make_shared<Rows>();
  for (int i = 0; i < 20; ++i) rows->texts.push_back("q" + std::to_string(i));
  auto table = std::make_shared<TableView>(Rect(0, 0, 320, 100));
  table->setRowHeight(50);
  table->setDataSource(rows);
  table->setTableDelegate(rows);
  table->layoutIfNeeded();
  EXPECT_EQ(rows->displayed, (std::vector<std::string>{"0:q0", "1:q1"}));

  table->layoutIfNeeded();  // nothing new on screen: no second call
  EXPECT_EQ(rows->displayed.size(), 2u);

  // Rows are 50 high in a table of 100, so two fit. At offset 100 row 1 ends exactly at the top
  // edge and is out, leaving rows 2 and 3.
  table->setContentOffset(Point{0, 100});
  table->layoutIfNeeded();
  EXPECT_EQ(rows->displayed, (std::vector<std::string>{"0:q0", "1:q1", "2:q2", "3:q3"}));
  auto cell = table->cellForRowAtIndexPath(IndexPath{0, 2});
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(cell->textLabel()->backgroundColor().isClear());
}

}  // namespace
}  // namespace ui
