#include <gtest/gtest.h>

#include <cstdint>

#include "support/TempDir.h"
#include "ui/GradientLayer.h"
#include "ui/HeadlessHost.h"
#include "ui/ImageContext.h"
#include "ui/ScrollView.h"
#include "ui/TextView.h"
#include "ui/Window.h"

namespace ui {
namespace {

// Alpha and red of a premultiplied ARGB pixel.
int alphaOf(uint32_t p) { return static_cast<int>(p >> 24); }
int redOf(uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }

TEST(GradientLayerTest, ColorsSpreadOverTheirLocationsAlongTheLine) {
  GradientLayer layer;
  layer.setBounds(Rect(0, 0, 10, 100));
  layer.setAnchorPoint({0, 0});
  layer.setColors({Color::rgba(1, 0, 0, 1), Color::rgba(1, 0, 0, 1), Color::rgba(1, 0, 0, 0)});
  layer.setLocations({0, 0.5, 1});
  ImageContext context({10, 100}, false, 1);
  layer.render(context.cairo());
  auto image = context.image();
  struct Row {
    int y;
    int alphaMin, alphaMax;
  };
  // Solid down to the middle, then fading to clear at the bottom.
  const Row rows[] = {{0, 255, 255}, {49, 255, 255}, {75, 120, 135}, {99, 0, 5}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.y);
    int a = alphaOf(image->pixelAt(5, r.y));
    EXPECT_GE(a, r.alphaMin);
    EXPECT_LE(a, r.alphaMax);
  }

  // Without locations the colours are spread evenly; a horizontal line runs left to right.
  GradientLayer across;
  across.setFrame(Rect(0, 0, 100, 10));
  across.setStartPoint({0, 0.5});
  across.setEndPoint({1, 0.5});
  across.setColors({Color::rgba(0, 0, 0), Color::rgba(1, 0, 0)});
  ImageContext wide({100, 10}, false, 1);
  across.render(wide.cairo());
  auto w = wide.image();
  EXPECT_LT(redOf(w->pixelAt(2, 5)), 15);
  EXPECT_NEAR(redOf(w->pixelAt(50, 5)), 128, 8);
  EXPECT_GT(redOf(w->pixelAt(97, 5)), 240);
}

TEST(GradientLayerTest, AnEdgeFadeIsClearAtTopAndBottomAndOpaqueBetween) {
  auto fade = GradientLayer::verticalEdgeFade({10, 200}, 0.1);
  fade->setPosition({0, 0});
  EXPECT_EQ(fade->frame(), Rect(0, 0, 10, 200));
  ImageContext context({10, 200}, false, 1);
  fade->render(context.cairo());
  auto image = context.image();
  struct Row {
    int y;
    int alphaMin, alphaMax;
  };
  const Row rows[] = {{0, 0, 15},      {10, 120, 135},  {20, 250, 255}, {100, 255, 255},
                      {179, 250, 255}, {190, 120, 135}, {199, 0, 15}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.y);
    int a = alphaOf(image->pixelAt(5, r.y));
    EXPECT_GE(a, r.alphaMin);
    EXPECT_LE(a, r.alphaMax);
  }
}

TEST(GradientLayerTest, FrameComesFromAnchorAndPosition) {
  GradientLayer layer;
  layer.setBounds(Rect(0, 0, 100, 40));
  layer.setPosition({50, 50});
  EXPECT_EQ(layer.frame(), Rect(0, 30, 100, 40));
  layer.setAnchorPoint({0, 0});
  EXPECT_EQ(layer.frame(), Rect(50, 50, 100, 40));
}

// A red scroll view masked by a fade at its top and bottom edges, as lists fade out.
struct MaskFixture : testing::Test {
  std::shared_ptr<Window> window = std::make_shared<Window>(Size{100, 200}, 1);
  std::shared_ptr<ScrollView> list = std::make_shared<ScrollView>(Rect(0, 0, 100, 200));
  std::shared_ptr<GradientLayer> mask = std::make_shared<GradientLayer>();

  void SetUp() override {
    window->setBackgroundColor(Color::white());
    list->setContentSize({100, 1000});
    auto content = std::make_shared<View>(Rect(0, 0, 100, 1000));
    content->setBackgroundColor(Color::rgba(1, 0, 0));
    list->addSubview(content);
    window->addSubview(list);
    mask->setColors(
        {Color::white(1, 0), Color::white(1, 1), Color::white(1, 1), Color::white(1, 0)});
    mask->setLocations({0, 0.1, 0.9, 1});
    mask->setBounds(Rect(Point{}, list->frame().size));
    mask->setAnchorPoint({0, 0});
    list->setMaskLayer(mask);
  }
  uint32_t pixel(int x, int y) { return window->snapshot()->pixelAt(x, y); }
};

TEST_F(MaskFixture, MaskFadesTheViewAndMovesWithItsContent) {
  // Through the headless host's picture file.
  testsupport::TempDir dir;
  HeadlessHost host(window);
  ASSERT_FALSE(host.screenshot(dir / "mask.png").has_value());
  auto file = Image::fromFile(dir / "mask.png");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ((*file)->pixelAt(50, 100), 0xFFFF0000u) << "fully shown where the mask is opaque";
  EXPECT_GT((*file)->pixelAt(50, 0) & 0xFF, 0xF0u) << "nearly white where the mask is clear";

  EXPECT_GT(pixel(50, 0) & 0xFF, 0xF0u) << "nearly white where the mask is clear";
  EXPECT_GT(pixel(50, 199) & 0xFF, 0xF0u);

  // The mask lies in the content: scrolled without moving it, the opaque band goes up.
  list->setContentOffset({0, 150});
  EXPECT_EQ(pixel(50, 20), 0xFFFF0000u);
  EXPECT_EQ(pixel(50, 100), 0xFFFFFFFFu) << "below the mask nothing shows";
  // Moved with the offset, it covers the visible part again.
  mask->setPosition({0, list->contentOffset().y});
  list->setNeedsDisplay();
  EXPECT_EQ(pixel(50, 100), 0xFFFF0000u);
  EXPECT_GT(pixel(50, 0) & 0xFF, 0xF0u);

  list->setMaskLayer(nullptr);
  EXPECT_EQ(pixel(50, 0), 0xFFFF0000u);
}

TEST(TextViewTest, ReadOnlyTextWrapsAndSetsItsContentSize) {
  auto window = std::make_shared<Window>();
  auto view = std::make_shared<TextView>(Rect(17, 79, 286, 100));
  view->setEditable(false);
  view->setFont(Font::systemFont(10));  // 5 points a character, 12 a line
  // The wrap width is 286 - 2 * 5 = 276 points: 55 characters a line.
  std::string word(20, 'w');
  view->setText(word + " " + word + " " + word + " " + word + " " + word);
  window->addSubview(view);
  window->layoutIfNeeded();
  // Two words (41 characters) fit a line; five words take three lines: 36 points, plus 16 of inset.
  EXPECT_EQ(view->contentSize(), (Size{286, 52}));
  EXPECT_FALSE(view->becomeFirstResponder());
  view->setText("");
  window->layoutIfNeeded();
  EXPECT_EQ(view->contentSize(), (Size{286, 16}));
}

}  // namespace
}  // namespace ui
