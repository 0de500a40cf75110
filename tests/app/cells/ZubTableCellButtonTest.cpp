/*
 * Checks how highlight and selection are shared between a table row, a button in it and a chevron
 * image in the button. The button has a link to its row and the chevron a link to its button, and
 * a change is dropped while the row at the end of that chain is highlighted or selected. Without a
 * row, or without a button, each change goes through. The links own nothing, so a row or button
 * that is destroyed counts as absent.
 */
#include "app/cells/ZubTableCellButton.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/cells/ZubTableCellImageView.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"
#include "ui/Window.h"

namespace {

// A row holding a label and a button with a chevron image inside, the way the conversation
// builds them.
class ZubTableCellButtonTest : public testing::Test {
 protected:
  std::shared_ptr<ui::TableViewCell> cell = std::make_shared<ui::TableViewCell>("Row");
  std::shared_ptr<ui::Label> rowLabel = std::make_shared<ui::Label>(ui::Rect(10, 0, 100, 20));
  std::shared_ptr<ZubTableCellButton> button =
      std::make_shared<ZubTableCellButton>(ui::Rect(120, 4, 150, 36));
  std::shared_ptr<ZubTableCellImageView> chevron =
      std::make_shared<ZubTableCellImageView>(ui::Rect(130, 10, 10, 16));

  void SetUp() override {
    cell->contentView()->addSubview(rowLabel);
    cell->contentView()->addSubview(button);
    button->setTableCell(cell);
    button->addSubview(chevron);
    // Adding the chevron as a subview is not enough for it to find the row's state. It gets there
    // through this link and the button's link to the cell, so both are set up here.
    chevron->setParentCellButton(button);
  }
};

TEST_F(ZubTableCellButtonTest, TheRowsHighlightAndSelectionDoNotReachTheButtonOrItsChevron) {
  auto buttonText = std::make_shared<ui::Label>(ui::Rect(0, 0, 100, 20));
  button->addSubview(buttonText);
  for (bool select : {false, true}) {
    SCOPED_TRACE(select);
    if (select) {
      cell->setSelected(true);
    } else {
      cell->setHighlighted(true);
    }
    EXPECT_TRUE(rowLabel->isHighlighted());  // a plain subview lights up with the row
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_FALSE(button->isSelected());
    EXPECT_FALSE(chevron->isHighlighted());
    EXPECT_FALSE(buttonText->isHighlighted());
    // Both states are cleared whichever was set, so the second pass starts from an idle row.
    cell->setSelected(false);
    cell->setHighlighted(false);
    EXPECT_FALSE(rowLabel->isHighlighted());
  }
}

TEST_F(ZubTableCellButtonTest, TouchingTheButtonLightsItAndItsChevronTogetherButNotTheRow) {
  auto window = std::make_shared<ui::Window>();
  cell->setFrame(ui::Rect(0, 100, 320, 44));
  window->addSubview(cell);
  window->layoutIfNeeded();
  int taps = 0;
  button->addTarget([&](ui::Control&, const ui::Event*) { ++taps; }, ui::ControlEventTouchUpInside);
  // With the content view at the cell's origin, the button covers x 120 to 270 and y 104 to 140 in
  // the window. The chevron inside it starts at x 250, so a touch at 200, 122 hits the button
  // itself and the chevron can light only through it.
  window->touchDown({200, 122});
  EXPECT_TRUE(button->isHighlighted());
  EXPECT_TRUE(chevron->isHighlighted());
  EXPECT_FALSE(cell->isHighlighted());
  EXPECT_FALSE(rowLabel->isHighlighted());
  window->touchUp({200, 122});
  EXPECT_FALSE(button->isHighlighted());
  EXPECT_FALSE(chevron->isHighlighted());
  EXPECT_EQ(taps, 1);
}

TEST_F(ZubTableCellButtonTest, WhileTheRowShowsItsStateTheButtonKeepsItsOwnLook) {
  struct Case {
    bool rowHighlighted, rowSelected;
  } cases[] = {{true, false}, {false, true}, {true, true}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.rowHighlighted << c.rowSelected);
    button->setSelected(true);  // the button's own state, set while the row is idle
    cell->setHighlighted(c.rowHighlighted);
    cell->setSelected(c.rowSelected);
    // This call and the two after it come while the row shows a state, so all three must be
    // dropped.
    button->setHighlighted(true);
    button->setSelected(false);
    chevron->setHighlighted(true);
    EXPECT_FALSE(button->isHighlighted());
    // Still true from before the row changed, since the later setSelected(false) had no effect.
    EXPECT_TRUE(button->isSelected());
    EXPECT_FALSE(chevron->isHighlighted());
    // The row has to be idle before the button is cleared, or the button would ignore that call as
    // well.
    cell->setHighlighted(false);
    cell->setSelected(false);
    button->setSelected(false);
  }
}

TEST_F(ZubTableCellButtonTest, WithoutARowTheButtonPassesEveryChangeToItsSubviews) {
  auto inner = std::make_shared<ui::Button>(ui::Rect(0, 0, 10, 10));
  button->addSubview(inner);
  for (bool dropRow : {false, true}) {
    SCOPED_TRACE(dropRow);
    if (dropRow) {
      cell.reset();  // the row goes away: the weak link no longer holds it
      EXPECT_EQ(button->tableCell(), nullptr);
    } else {
      button->setTableCell({});
    }
    // The button has no row to ask now, so the change must reach the chevron and the nested button
    // alike.
    button->setHighlighted(true);
    EXPECT_TRUE(chevron->isHighlighted());
    EXPECT_TRUE(inner->isHighlighted());
    button->setSelected(true);
    EXPECT_TRUE(inner->isSelected());
    button->setHighlighted(false);
    button->setSelected(false);
    EXPECT_FALSE(chevron->isHighlighted());
    EXPECT_FALSE(inner->isHighlighted());
    EXPECT_FALSE(inner->isSelected());
  }
}

TEST_F(ZubTableCellButtonTest,
       AnImageViewWithoutAButtonOrWhoseButtonHasNoRowAlwaysTakesTheHighlight) {
  // The image view made next has no link to this row, so the row's selection must not hold it
  // back.
  cell->setSelected(true);
  auto alone = std::make_shared<ZubTableCellImageView>(ui::Rect(0, 0, 10, 10));
  alone->setHighlighted(true);
  EXPECT_TRUE(alone->isHighlighted());
  auto rowless = std::make_shared<ZubTableCellButton>(ui::Rect(0, 0, 10, 10));
  alone->setParentCellButton(rowless);
  // The image is already lit, so switching it off is what proves that a button without a row lets
  // changes through.
  alone->setHighlighted(false);
  EXPECT_FALSE(alone->isHighlighted());
  rowless.reset();
  // The test held the sole owning reference to the button, so the image view's link is empty once
  // it is dropped.
  EXPECT_EQ(alone->parentCellButton(), nullptr);
  alone->setHighlighted(true);
  EXPECT_TRUE(alone->isHighlighted());
}

}  // namespace
