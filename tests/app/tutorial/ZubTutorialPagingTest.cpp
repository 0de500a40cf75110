/*
 * Checks the arithmetic of ZubTutorialPaging, which needs no view: it converts between fixed page
 * numbers, positions in the ribbon and scroll offsets. Hiding the what's-new page, page 0, moves
 * each later page one position down, so most tests run with five pages and with four. The rest
 * builds on that mapping: which dot lights, where a step or a release of the ribbon lands, and how
 * the overlay must change.
 */
#include "app/tutorial/ZubTutorialPaging.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Change = ZubTutorialPaging::OverlayChange;

// A page number is fixed while its position depends on the flag: page 3 sits at position 3, or at
// 2 when page 0 is hidden, which at width 320 is an offset of 640.
TEST(ZubTutorialPagingTest, PagesSitAtTheirPositionsWithAndWithoutWhatsNew) {
  struct Case {
    bool hideWhatsNew;
    size_t count;
    std::vector<std::optional<size_t>> positions;  // of pages 0..4, then an invalid 5
  };
  const Case cases[] = {
      {false, 5, {0, 1, 2, 3, 4, std::nullopt}},
      {true, 4, {std::nullopt, 0, 1, 2, 3, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hideWhatsNew);
    ZubTutorialPaging paging(c.hideWhatsNew);
    EXPECT_EQ(paging.pageCount(), c.count);
    for (unsigned page = 0; page < c.positions.size(); ++page) {
      EXPECT_EQ(paging.indexForPage(page), c.positions[page]) << page;
      std::optional<double> offset = paging.horizontalOffsetForPage(page, 320);
      if (c.positions[page]) {
        EXPECT_EQ(offset, static_cast<double>(*c.positions[page]) * 320) << page;
      } else {
        // A page that is not shown has no offset at all; 0 would be mistaken for the first page.
        EXPECT_FALSE(offset) << page;
      }
    }
  }
}

// Offsets round to the nearest width, halves upward: 159 / 320 gives 0 and 160 / 320 gives 1.
// Negative offsets give 0, but there is no upper limit, as the static function knows no page
// count: 1600 / 320 gives 5.
TEST(ZubTutorialPagingTest, AnOffsetShowsTheNearestPositionAndAZeroWidthShowsTheFirst) {
  struct Case {
    double x;
    double width;
    size_t page;
  };
  const Case cases[] = {
      {0, 320, 0},    {159, 320, 0},  {160, 320, 1}, {640, 320, 2},  {1279, 320, 4},
      {-200, 320, 0}, {1600, 320, 5}, {640, 0, 0},   {640, -320, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZubTutorialPaging::pageAtOffset(c.x, c.width), c.page) << c.x << " / " << c.width;
  }
}

TEST(ZubTutorialPagingTest, EachDotLightsAtItsPageAndTheThanksDotBeyondIt) {
  ZubTutorialPaging five(false);
  ZubTutorialPaging four(true);
  // Runs to position 5, past the last page in both layouts, where the thanks dot must stay lit.
  for (size_t position = 0; position < 6; ++position) {
    for (unsigned page = 0; page < 5; ++page) {
      bool atOrBeyond = page == ZubTutorialPageThanks ? position >= 4 : position == page;
      EXPECT_EQ(five.isDotHighlighted(page, position), atOrBeyond) << page << "@" << position;
      // With four pages a dot lights one position earlier. The what's-new page is ruled out first,
      // since page - 1 would wrap round for the unsigned 0.
      bool shown = page != ZubTutorialPageWhatsNew &&
                   (page == ZubTutorialPageThanks ? position >= 3 : position == page - 1);
      EXPECT_EQ(four.isDotHighlighted(page, position), shown) << page << "@" << position;
    }
  }
}

// An empty result means no step can be made, either between pages or without a width. At the ends
// the step gives the end's own offset instead: 0 going back from 0, 1280 going on from 1280.
TEST(ZubTutorialPagingTest, ContinueStepsOneWholePageUpToTheLastAndNeverBetweenPages) {
  struct Case {
    bool hideWhatsNew;
    double x;
    double width;
    std::optional<double> next;
    std::optional<double> previous;
  };
  // The fraction is ignored when testing for a page boundary but kept in the result: 320.5 counts
  // as 320, and one width either way gives 640.5 and 0.5.
  const Case cases[] = {
      {false, 0, 320, 320, 0},
      {false, 320, 320, 640, 0},
      {false, 960, 320, 1280, 640},
      {false, 1280, 320, 1280, 960},  // the last page stays
      {true, 960, 320, 960, 640},     // four pages: the last is at 3 widths
      {false, 100, 320, std::nullopt, std::nullopt},
      {false, 320.5, 320, 640.5, 0.5},  // whole points count
      {false, 640, 0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hideWhatsNew << " " << c.x << " / " << c.width);
    ZubTutorialPaging paging(c.hideWhatsNew);
    EXPECT_EQ(paging.nextOffset(c.x, c.width), c.next);
    EXPECT_EQ(paging.previousOffset(c.x, c.width), c.previous);
  }
}

// Rounds to the nearest page, then limits the result to the existing ones. 470 / 320 is about
// 1.47, so page 1 at 320; 490 / 320 is about 1.53, so page 2 at 640. With four pages 1200 rounds
// to position 4, which is limited to 3, at 960. A zero width gives 0.
TEST(ZubTutorialPagingTest, LettingGoOfARibbonSnapsToTheNearestPageWithinThePages) {
  ZubTutorialPaging five(false);
  ZubTutorialPaging four(true);
  EXPECT_EQ(five.snappedOffset(470, 320), 320);
  EXPECT_EQ(five.snappedOffset(490, 320), 640);
  EXPECT_EQ(five.snappedOffset(-150, 320), 0);
  EXPECT_EQ(five.snappedOffset(2000, 320), 1280);
  EXPECT_EQ(four.snappedOffset(1200, 320), 960);
  EXPECT_EQ(five.snappedOffset(500, 0), 0);
}

// The answer is the step from what is shown now to what the position calls for, and None when they
// already agree. The welcome page wants everything hidden, the thanks page only the next button
// hidden, and the others everything shown.
TEST(ZubTutorialPagingTest, TheOverlayFollowsThePage) {
  struct Case {
    bool hideWhatsNew;
    size_t position;
    // This and the next two fields are the overlay's present state. Position 3 of five shows their
    // effect: with the close button visible, a hidden next button gives ShowNext and a visible one
    // gives None.
    bool closeHidden;
    double nextAlpha;
    bool nextHidden;
    Change change;
  };
  const Case cases[] = {
      // Five pages: welcome at 1, thanks at 4.
      {false, 1, true, 0, true, Change::None},
      {false, 2, true, 0, true, Change::ShowAll},
      {false, 0, true, 0, true, Change::ShowAll},
      {false, 1, false, 1, false, Change::HideAll},
      {false, 4, false, 1, false, Change::HideNext},
      {false, 3, false, 0, true, Change::ShowNext},
      {false, 3, false, 1, false, Change::None},
      // Still on the thanks page after "Continue" has gone: it stays away.
      {false, 4, false, 0, true, Change::None},
      // Four pages: welcome at 0, thanks at 3.
      {true, 0, false, 1, false, Change::HideAll},
      {true, 1, true, 0, true, Change::ShowAll},
      {true, 3, false, 1, false, Change::HideNext},
      {true, 2, false, 0, true, Change::ShowNext},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hideWhatsNew << " @" << c.position);
    ZubTutorialPaging paging(c.hideWhatsNew);
    EXPECT_EQ(paging.overlayChange(c.position, c.closeHidden, c.nextAlpha, c.nextHidden), c.change);
  }
}

}  // namespace
