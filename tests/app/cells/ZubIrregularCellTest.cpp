/*
 * Drives a ZubIrregularCell through its selected, highlighted and neighbour-active setters and
 * checks what becomes of the six bubble pieces it is given: its own pair and a pair for each
 * neighbouring row. In each pair the second piece is the selected look, which starts at alpha 0
 * and is shown or hidden by a fade. Changes to the cell's own state also reach its delegate, while
 * neighbour fades do not. Time comes from the main run loop, which the tests advance by hand, and
 * fades go through the shared ViewAnimator, so interpolation switched on by a test has to be
 * switched off again.
 */
#include "app/cells/ZubIrregularCell.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/cells/ZubIrregularCellSelectedBubbleView.h"
#include "platform/RunLoop.h"
#include "support/VirtualTimeTest.h"
#include "ui/ViewAnimator.h"

namespace {

struct Heard {
  bool active;
  const ZubIrregularCell* cell;
  bool animated;
};

class RecordingDelegate : public ZubIrregularCellDelegate {
 public:
  void willSetActive(bool active, ZubIrregularCell& cell, bool animated) override {
    // The fade has already started when the delegate hears of it.
    alphaWhenTold.push_back(cell.selectedBubble() ? cell.selectedBubble()->alpha() : -1);
    heard.push_back({active, &cell, animated});
  }
  std::vector<Heard> heard;
  // Grows in step with heard, one entry per call. A cell without a selected bubble is recorded as
  // -1, which no real alpha can be confused with.
  std::vector<double> alphaWhenTold;
};

// A delegate that does not answer the optional call.
class SilentDelegate : public ZubIrregularCellDelegate {};

class ZubIrregularCellTest : public testsupport::VirtualTimeTest {
 protected:
  void TearDown() override {
    // One second is longer than the fades here take, so none is still running when interpolation
    // goes off. The animator is shared by the whole process, and a setting left on would change
    // how later tests behave.
    platform::RunLoop::main().runFor(1);
    ui::ViewAnimator::shared().setInterpolates(false);
    testsupport::VirtualTimeTest::TearDown();
  }
  // Supplies all six pieces.
  void supplyPieces() {
    // Called by the tests that want pieces, not by the fixture itself, so that a bare cell can be
    // tested too.
    cell->setBubble(own);
    cell->setSelectedBubble(ownSelected);
    cell->setPreviousBubbleFragment(previous);
    cell->setPreviousSelectedBubbleFragment(previousSelected);
    cell->setNextBubbleFragment(next);
    cell->setNextSelectedBubbleFragment(nextSelected);
  }
  std::vector<std::shared_ptr<ZubIrregularCellBubbleView>> pieces() const {
    return {own, ownSelected, previous, previousSelected, next, nextSelected};
  }
  // What is on screen during a fade, as opposed to view.alpha(), which already holds the end
  // value. With no fade of the alpha in progress there is no presentation value and the two are
  // the same.
  static double drawnAlpha(const ui::View& view) {
    auto p = ui::ViewAnimator::shared().presentation(&view, ui::ViewAnimator::Property::Alpha);
    return p ? p->v[0] : view.alpha();
  }

  std::shared_ptr<ZubIrregularCell> cell = std::make_shared<ZubIrregularCell>("bubble");
  std::shared_ptr<ZubIrregularCellBubbleView> own = std::make_shared<ZubIrregularCellBubbleView>();
  std::shared_ptr<ZubIrregularCellBubbleView> ownSelected =
      std::make_shared<ZubIrregularCellSelectedBubbleView>();
  std::shared_ptr<ZubIrregularCellBubbleView> previous =
      std::make_shared<ZubIrregularCellBubbleView>();
  std::shared_ptr<ZubIrregularCellBubbleView> previousSelected =
      std::make_shared<ZubIrregularCellSelectedBubbleView>();
  std::shared_ptr<ZubIrregularCellBubbleView> next = std::make_shared<ZubIrregularCellBubbleView>();
  std::shared_ptr<ZubIrregularCellBubbleView> nextSelected =
      std::make_shared<ZubIrregularCellSelectedBubbleView>();
};

TEST_F(ZubIrregularCellTest, NewPiecesAreClearAndTheCellNeitherClipsNorResizes) {
  EXPECT_FALSE(own->isOpaque());
  EXPECT_EQ(own->autoresizingMask(), 10u);
  EXPECT_EQ(own->alpha(), 1);
  EXPECT_EQ(ownSelected->alpha(), 0);
  EXPECT_EQ(own->disclosureView(), nullptr);
  EXPECT_FALSE(cell->autoresizesSubviews());
  EXPECT_FALSE(cell->clipsToBounds());
  EXPECT_FALSE(cell->contentView()->isOpaque());
}

TEST_F(ZubIrregularCellTest, ACellWithoutPiecesTakesEveryCallWithoutEffect) {
  auto delegate = std::make_shared<RecordingDelegate>();
  cell->setDelegate(delegate);
  cell->setFirstRow(true);
  cell->setLastRow(true);
  cell->setHasDisclosure(true);
  cell->setSelected(true, true);
  cell->setHighlighted(false, false);
  cell->setPreviousActive(true, true);
  cell->setNextActive(true, false);
  EXPECT_TRUE(cell->firstRow());
  EXPECT_TRUE(cell->lastRow());
  EXPECT_TRUE(cell->hasDisclosure());
  // The two are setSelected and setHighlighted. The neighbour calls that follow add nothing, and
  // the missing bubble shows as -1 both times.
  ASSERT_EQ(delegate->heard.size(), 2u);
  EXPECT_EQ(delegate->alphaWhenTold, (std::vector<double>{-1, -1}));
}

TEST_F(ZubIrregularCellTest, RowFlagsReachAllSixPiecesAndDisclosureOnlyTheOwnTwo) {
  supplyPieces();
  cell->setFirstRow(true);
  for (const auto& piece : pieces()) EXPECT_TRUE(piece->firstRow());
  cell->setLastRow(true);
  // Cleared after the last-row flag was set, to show that changing one flag leaves the other as it
  // was.
  cell->setFirstRow(false);
  for (const auto& piece : pieces()) {
    EXPECT_FALSE(piece->firstRow());
    EXPECT_TRUE(piece->lastRow());
    EXPECT_TRUE(piece->needsDisplay());
  }
  cell->setHasDisclosure(true);
  std::vector<bool> disclosure;
  for (const auto& piece : pieces()) disclosure.push_back(piece->hasDisclosure());
  // The order is that of pieces(), so the first two values are the cell's own normal and selected
  // bubbles.
  EXPECT_EQ(disclosure, (std::vector<bool>{true, true, false, false, false, false}));
}

TEST_F(ZubIrregularCellTest, SelectingFadesTheOwnSelectedLookAndTheLastCallDecides) {
  // Needed for the halfway check below, which expects a drawn alpha strictly between 0 and 1.
  ui::ViewAnimator::shared().setInterpolates(true);
  supplyPieces();
  auto delegate = std::make_shared<RecordingDelegate>();
  cell->setDelegate(delegate);

  cell->setSelected(true, true);
  EXPECT_EQ(ownSelected->alpha(), 1);
  platform::RunLoop::main().runFor(0.1);
  EXPECT_GT(drawnAlpha(*ownSelected), 0);
  EXPECT_LT(drawnAlpha(*ownSelected), 1);
  // Together with the 0.1 above this makes 0.21 seconds, so the fade must last more than 0.1 and
  // be over by 0.21.
  platform::RunLoop::main().runFor(0.11);
  EXPECT_EQ(drawnAlpha(*ownSelected), 1);
  EXPECT_EQ(previousSelected->alpha(), 0);
  EXPECT_EQ(nextSelected->alpha(), 0);

  // Removing the highlight of a selected row fades its look out, at once when not animated.
  cell->setHighlighted(false, false);
  // The run loop has not turned since the call, so a change without animation has to show
  // immediately.
  EXPECT_EQ(drawnAlpha(*ownSelected), 0);

  ASSERT_EQ(delegate->heard.size(), 2u);
  EXPECT_TRUE(delegate->heard[0].active);
  EXPECT_TRUE(delegate->heard[0].animated);
  EXPECT_EQ(delegate->heard[0].cell, cell.get());
  EXPECT_FALSE(delegate->heard[1].active);
  EXPECT_FALSE(delegate->heard[1].animated);
  // The first entry is 1 although that fade was animated, because alpha() gives the end value and
  // not the drawn one.
  EXPECT_EQ(delegate->alphaWhenTold, (std::vector<double>{1, 0}));
}

TEST_F(ZubIrregularCellTest, NeighbourFadesMoveOnlyTheirLookAndTellNoDelegate) {
  supplyPieces();
  auto delegate = std::make_shared<RecordingDelegate>();
  cell->setDelegate(delegate);
  struct Case {
    const char* name;
    void (ZubIrregularCell::*fade)(bool, bool);
    ZubIrregularCellBubbleView* look;
  };
  // Both setters have the same signature, so a member pointer lets one body check each of them
  // against the look it should move.
  for (const auto& c :
       {Case{"previous", &ZubIrregularCell::setPreviousActive, previousSelected.get()},
        Case{"next", &ZubIrregularCell::setNextActive, nextSelected.get()}}) {
    SCOPED_TRACE(c.name);
    ((*cell).*c.fade)(true, false);
    EXPECT_EQ(c.look->alpha(), 1);
    EXPECT_EQ(ownSelected->alpha(), 0);
    ((*cell).*c.fade)(false, true);
    // This call is animated, yet no waiting is needed: the view's own alpha takes its end value at
    // the start of a fade.
    EXPECT_EQ(c.look->alpha(), 0);
  }
  EXPECT_TRUE(delegate->heard.empty());

  // A delegate that does not answer is simply not told; a delegate that is gone neither.
  auto silent = std::make_shared<SilentDelegate>();
  cell->setDelegate(silent);
  cell->setSelected(true, false);
  silent.reset();
  cell->setSelected(false, false);
  EXPECT_EQ(ownSelected->alpha(), 0);
}

}  // namespace
