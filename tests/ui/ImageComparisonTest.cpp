/*
 * Compares small pictures painted with cairo and checks the count of differing pixels, the largest
 * channel difference, the share that differs and the text describing it. picture() builds the
 * inputs from a white ground and a list of squares, so a test states just how its picture departs
 * from the reference. Two tolerances work one after the other: between() takes the difference
 * allowed per channel, and withinTolerance() takes the share of pixels allowed to exceed it.
 */
#include "ui/ImageComparison.h"

#include <cairo.h>

#include <gtest/gtest.h>

#include "ui/ImageContext.h"

namespace ui {
namespace {

struct Square {
  Rect rect;
  double red, green, blue, alpha;
};

// A 10 x 10 point picture at scale 1: white, with the squares painted over it in order.
std::shared_ptr<Image> picture(const std::vector<Square>& squares, Size size = {10, 10}) {
  ImageContext context(size, /*opaque=*/false, 1);
  cairo_t* cr = context.cairo();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (const Square& s : squares) {
    // SOURCE replaces the white beneath instead of blending with it. With cairo's default OVER,
    // half-transparent white on white would come out opaque white and the alpha case would show no
    // difference.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, s.red, s.green, s.blue, s.alpha);
    cairo_rectangle(cr, s.rect.origin.x, s.rect.origin.y, s.rect.size.width, s.rect.size.height);
    cairo_fill(cr);
  }
  return context.takeImage();
}

TEST(ImageComparisonTest, CountsPixelsThatDifferPastTheTolerance) {
  struct Case {
    const char* name;
    std::vector<Square> other;
    int tolerance;
    int64_t differing;
    int maximum;
  };
  // The off-white block is 2 x 5 = 10 pixels whose red is 255 - 240 = 15 away from white: a
  // tolerance of 24 counts none of them, a tolerance of 10 counts all ten. The maximum stays 15 in
  // both rows because it is reported whatever the tolerance.
  const Case cases[] = {
      {"identical", {}, 0, 0, 0},
      {"one pixel black", {{Rect(3, 4, 1, 1), 0, 0, 0, 1}}, 24, 1, 255},
      {"a 2x5 block, slightly off-white, within tolerance",
       {{Rect(0, 0, 2, 5), 240.0 / 255, 1, 1, 1}},
       24,
       0,
       15},
      {"the same block past a tighter tolerance",
       {{Rect(0, 0, 2, 5), 240.0 / 255, 1, 1, 1}},
       10,
       10,
       15},
      {"half-transparent white counts its alpha", {{Rect(9, 9, 1, 1), 1, 1, 1, 0.5}}, 24, 1, 127},
  };
  auto reference = picture({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageComparison difference =
        ImageComparison::between(*reference, *picture(c.other), c.tolerance);
    EXPECT_TRUE(difference.sameSize);
    EXPECT_EQ(difference.pixelCount, 100);
    EXPECT_EQ(difference.differingPixels, c.differing);
    // Fractions such as 0.5 x 255 = 127.5 may be rounded either way when drawn, so the maximum may
    // be one off.
    EXPECT_NEAR(difference.maximumChannelDifference, c.maximum, 1);
  }
}

TEST(ImageComparisonTest, PremultipliedColoursAreComparedAsTheyLook) {
  // The same translucent red drawn twice is equal; a different red at the same alpha is not,
  // even though premultiplying makes the stored values close.
  auto a = picture({{Rect(0, 0, 10, 10), 1, 0, 0, 0.2}});
  auto b = picture({{Rect(0, 0, 10, 10), 1, 0, 0, 0.2}});
  auto c = picture({{Rect(0, 0, 10, 10), 0.5, 0, 0, 0.2}});
  EXPECT_EQ(ImageComparison::between(*a, *b, 0).differingPixels, 0);
  EXPECT_EQ(ImageComparison::between(*a, *c, 24).differingPixels, 100);
}

TEST(ImageComparisonTest, ToleranceIsAShareOfThePixels) {
  auto reference = picture({});
  // One column of ten pixels is exactly a tenth of the picture, which puts the share right on the
  // limit: 0.1 still passes and 0.09 does not.
  auto tenPercent = picture({{Rect(0, 0, 1, 10), 0, 0, 0, 1}});
  ImageComparison difference = ImageComparison::between(*reference, *tenPercent, 24);
  EXPECT_DOUBLE_EQ(difference.differingFraction(), 0.1);
  EXPECT_TRUE(difference.withinTolerance(0.1));
  EXPECT_FALSE(difference.withinTolerance(0.09));
  EXPECT_NE(difference.description().find("10 of 100 pixels differ"), std::string::npos);
}

TEST(ImageComparisonTest, PicturesOfAnotherSizeNeverMatch) {
  ImageComparison difference =
      ImageComparison::between(*picture({}), *picture({}, Size(10, 11)), 255);
  EXPECT_FALSE(difference.sameSize);
  EXPECT_DOUBLE_EQ(difference.differingFraction(), 1);
  // The share alone would pass here, as 1 is within a limit of 1, so the size has to be checked
  // separately.
  EXPECT_FALSE(difference.withinTolerance(1));
  EXPECT_EQ(difference.description(), "the pictures differ in size");
}

}  // namespace
}  // namespace ui
