/*
 * Pins down the rectangle arithmetic that layout and hit testing rest on: which edges belong to a
 * rectangle, how negative and empty sizes behave, and how rectangles are combined, inset, rounded
 * and divided.
 */
#include "ui/Geometry.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(GeometryTest, ContainsIsHalfOpenAndEmptyContainsNothing) {
  Rect r(10, 20, 30, 40);
  EXPECT_TRUE(r.contains({10, 20}));
  EXPECT_TRUE(r.contains({39.9, 59.9}));
  EXPECT_FALSE(r.contains({40, 30}));
  EXPECT_FALSE(r.contains({20, 60}));
  EXPECT_FALSE(Rect(0, 0, 0, 10).contains({0, 0}));
}

TEST(GeometryTest, NegativeSizesAreStandardised) {
  // Spans 5 to 10 on both axes: the origin moves to the smaller corner.
  Rect r(10, 10, -5, -5);
  EXPECT_EQ(r.minX(), 5);
  EXPECT_EQ(r.maxY(), 10);
  EXPECT_TRUE(r.contains({7, 7}));
}

TEST(GeometryTest, IntersectionAndUnion) {
  Rect a(0, 0, 10, 10), b(5, 5, 10, 10), c(20, 20, 1, 1);
  EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
  EXPECT_TRUE(a.intersection(c).isEmpty());
  EXPECT_FALSE(a.intersects(Rect(10, 0, 5, 5)));  // touching edges do not intersect
  EXPECT_EQ(a.unionWith(c), Rect(0, 0, 21, 21));
  // An empty rectangle adds nothing; counting its origin would give (0, 0, 21, 21).
  EXPECT_EQ(Rect().unionWith(c), c);
}

TEST(GeometryTest, InsetsAndIntegral) {
  // The insets go top, left, bottom, right: width 100 - 2 - 4 = 94, height 50 - 1 - 3 = 46.
  EXPECT_EQ(Rect(0, 0, 100, 50).inset({1, 2, 3, 4}), Rect(2, 1, 94, 46));
  // Rounds outwards, so 0.5 to 1.5 becomes 0 to 2.
  EXPECT_EQ(Rect(0.5, 0.5, 1, 1).integral(), Rect(0, 0, 2, 2));
}

// The slice is measured from the named edge: 44 from MaxY starts at 50 - 44 = 6. Amounts are
// clamped to between 0 and the size.
TEST(GeometryTest, DivideCutsFromEachEdge) {
  struct Case {
    RectEdge edge;
    double amount;
    Rect slice, rest;
  } cases[] = {
      {RectEdge::MinX, 30, Rect(0, 0, 30, 50), Rect(30, 0, 70, 50)},
      {RectEdge::MaxX, 30, Rect(70, 0, 30, 50), Rect(0, 0, 70, 50)},
      {RectEdge::MinY, 20, Rect(0, 0, 100, 20), Rect(0, 20, 100, 30)},
      {RectEdge::MaxY, 44, Rect(0, 6, 100, 44), Rect(0, 0, 100, 6)},
      {RectEdge::MaxY, 80, Rect(0, 0, 100, 50), Rect(0, 0, 100, 0)},  // clamped
      {RectEdge::MinX, -5, Rect(0, 0, 0, 50), Rect(0, 0, 100, 50)},
  };
  for (const auto& c : cases) {
    auto [slice, rest] = Rect(0, 0, 100, 50).divide(c.amount, c.edge);
    EXPECT_EQ(slice, c.slice) << static_cast<int>(c.edge) << " " << c.amount;
    EXPECT_EQ(rest, c.rest) << static_cast<int>(c.edge) << " " << c.amount;
  }
}

}  // namespace
}  // namespace ui
