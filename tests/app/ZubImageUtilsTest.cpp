#include "app/ZubImageUtils.h"

#include <string>

#include <gtest/gtest.h>

#include "ui/FixedTextMeasurer.h"

namespace {

// The fixed measurer: a character is half the point size wide, a line 1.2 times it high, and
// each character is drawn as a filled box.
class ZubImageUtilsTest : public testing::Test {
 protected:
  void SetUp() override { ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>()); }
  void TearDown() override { ui::TextMeasurer::setCurrent(nullptr); }

  // Whether anything is drawn at the point (x, y).
  static bool inked(const ui::Image& image, double x, double y) {
    int px = static_cast<int>(x * image.scale()), py = static_cast<int>(y * image.scale());
    return (image.pixelAt(px, py) >> 24) != 0;
  }
};

TEST_F(ZubImageUtilsTest, PictureSizeIsTheRectangleOrTheMeasuredText) {
  struct Case {
    ui::Rect rect;
    ui::Size size;
  } cases[] = {
      {ui::Rect(0, 0, 0, 0), {50, 24}},     // "Hello" at 20 points
      {ui::Rect(30, 0, 300, 0), {50, 24}},  // a height of 0 always measures
      {ui::Rect(0, 0, 200, 40), {200, 40}},
      {ui::Rect(99, 5, 80, 30), {80, 30}},
  };
  for (const auto& c : cases) {
    auto image = ZubImageUtils::imageFromText("Hello", c.rect, 20);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), c.size);
    EXPECT_EQ(image->scale(), ZubImageUtils::kScreenScale);
  }
}

TEST_F(ZubImageUtilsTest, TextStartsAtTheLeftOrCentredAtTheRectanglesTop) {
  // At 20 points a character's box spans x + 1 to x + 9 and top + 6 to top + 20.
  auto left = ZubImageUtils::imageFromText("Hello", ui::Rect(40, 10, 200, 40), 20);
  EXPECT_TRUE(inked(*left, 2, 20));    // its x is not used
  EXPECT_FALSE(inked(*left, 2, 15));   // its y is the top of the line
  EXPECT_FALSE(inked(*left, 60, 20));  // 50 points of text

  auto centred = ZubImageUtils::imageFromText("Hello", ui::Rect(40, 10, 200, 40), 20, true);
  EXPECT_FALSE(inked(*centred, 74, 20));  // (200 - 50) / 2
  EXPECT_TRUE(inked(*centred, 77, 20));
  EXPECT_TRUE(inked(*centred, 123, 20));
  EXPECT_FALSE(inked(*centred, 126, 20));
  uint32_t ink = centred->pixelAt(77 * 2, 20 * 2);
  EXPECT_EQ(ink >> 24, 0xFFu);
  EXPECT_NEAR((ink >> 16) & 0xFF, 0.14 * 255, 1);
  EXPECT_NEAR((ink >> 8) & 0xFF, 0.12 * 255, 1);
  EXPECT_NEAR(ink & 0xFF, 0.13 * 255, 1);

  // Wider than the rectangle: never left of 0.
  auto wide = ZubImageUtils::imageFromText(std::string(8, 'x'), ui::Rect(0, 0, 30, 24), 20, true);
  EXPECT_TRUE(inked(*wide, 2, 18));
}

TEST_F(ZubImageUtilsTest, TooWideTextShrinksToTenPointsOnTheSameBaseline) {
  // 40 characters at 20 points take 400 points; at 10 points they fill the 200 exactly. The
  // 12-point line stands on the 24-point line's bottom: its boxes span y 15 to 22, not 3 to 10.
  auto image = ZubImageUtils::imageFromText(std::string(40, 'x'), ui::Rect(0, 0, 200, 24), 20);
  EXPECT_FALSE(inked(*image, 2, 5));
  EXPECT_FALSE(inked(*image, 2, 14));
  EXPECT_TRUE(inked(*image, 2, 18));
  EXPECT_TRUE(inked(*image, 197, 18));

  // Still too wide at 10 points: cut at the end, nothing past the picture's edge.
  auto cut = ZubImageUtils::imageFromText(std::string(60, 'x'), ui::Rect(0, 0, 200, 24), 20);
  EXPECT_TRUE(inked(*cut, 2, 18));
  EXPECT_EQ(cut->size(), (ui::Size{200, 24}));
}

}  // namespace
