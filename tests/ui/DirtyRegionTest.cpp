/*
 * Checks how a region collects rectangles to redraw and how a moved area carries its waiting
 * rectangles along. The tests add rectangles and moves in sequence and compare the list, the
 * bounds and the pending move along the way, so each expectation depends on the calls before it.
 */
#include "ui/DirtyRegion.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(DirtyRegionTest, KeepsAFewRectanglesAndTheirBoxPastThat) {
  DirtyRegion region;
  region.add(Rect(0, 0, 10, 10));
  region.add(Rect(2, 2, 3, 3));  // inside the first: nothing new
  region.add(Rect(100, 0, 10, 10));
  EXPECT_EQ(region.rects().size(), 2u);
  region.add(Rect(-5, -5, 30, 30));  // holds the first: replaces it
  EXPECT_EQ(region.rects(), (std::vector<Rect>{Rect(100, 0, 10, 10), Rect(-5, -5, 30, 30)}));
  for (int i = 0; i < 10; ++i) region.add(Rect(0, 50 + 20 * i, 5, 5));
  EXPECT_LE(region.rects().size(), DirtyRegion::kMaxRects);
  // The last small one, at i = 9, ends at y = 50 + 180 + 5 = 235, so the box runs from -5 to 235,
  // which is 240 high.
  EXPECT_EQ(region.bounds(), Rect(-5, -5, 115, 240));
}

TEST(DirtyRegionTest, WhatWaitsInAMovedAreaMovesWithItAndStays) {
  DirtyRegion region;
  Rect area(0, 50, 200, 200);
  region.add(Rect(10, 100, 20, 20));  // inside the area
  region.add(Rect(10, 10, 20, 20));   // outside it
  region.moveContent(area, {0, -30});
  ASSERT_TRUE(region.move());
  EXPECT_EQ(region.move()->delta, (Point{0, -30}));
  EXPECT_EQ(region.rects(),
            (std::vector<Rect>{Rect(10, 100, 20, 20), Rect(10, 10, 20, 20), Rect(10, 70, 20, 20)}));
  region.moveContent(area, {0, -10});
  EXPECT_EQ(region.move()->delta, (Point{0, -40}));
  // The moved area counts in the bounds too: y 50 to 250 joined with the rectangle at y 10 gives
  // 10 to 250.
  EXPECT_EQ(region.bounds(), Rect(0, 10, 200, 240));

  // Another area: no move, both drawn.
  region.moveContent(Rect(0, 0, 50, 50), {0, 5});
  EXPECT_FALSE(region.move());
  EXPECT_EQ(region.bounds(), Rect(0, 0, 200, 250));
  EXPECT_FALSE(region.takeMove());
}

TEST(DirtyRegionTest, OutsideAKeptRectangleAreAtMostFourBands) {
  Rect area(0, 0, 100, 100);
  EXPECT_EQ(DirtyRegion::outside(area, Rect(0, 20, 100, 80)),
            (std::vector<Rect>{Rect(0, 0, 100, 20)}));
  // The side bands are only as tall as the kept rectangle, so no corner is covered twice.
  EXPECT_EQ(DirtyRegion::outside(area, Rect(10, 10, 80, 80)),
            (std::vector<Rect>{Rect(0, 0, 100, 10), Rect(0, 90, 100, 10), Rect(0, 10, 10, 80),
                               Rect(90, 10, 10, 80)}));
  EXPECT_EQ(DirtyRegion::outside(area, Rect()), (std::vector<Rect>{area}));
}

}  // namespace
}  // namespace ui
