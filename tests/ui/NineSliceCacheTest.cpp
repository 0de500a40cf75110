#include "ui/NineSliceCache.h"

#include <cairo.h>

#include <gtest/gtest.h>

#include "ui/Image.h"
#include "ui/ImageContext.h"

namespace ui {
namespace {

TEST(NineSliceCacheTest, DrawsEachSizeOnceAndKeepsTheMostRecentlyUsed) {
  NineSliceCache cache;
  int draws = 0;
  auto draw = [&](cairo_t* cr) {
    ++draws;
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 0, 0, 1, 1);  // one point: 2 x 2 pixels at scale 2
    cairo_fill(cr);
  };
  cairo_surface_t* first = cache.picture(8, 4, 2, 2, draw);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(first), 8);
  EXPECT_EQ(cairo_image_surface_get_height(first), 4);
  auto pixel = [](cairo_surface_t* surface, int x, int y) {
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface) +
                                       y * cairo_image_surface_get_stride(surface))[x];
  };
  EXPECT_EQ(pixel(first, 1, 1), 0xFF0000FFu);  // drawn scaled to points
  EXPECT_EQ(pixel(first, 2, 2), 0u);           // on a transparent surface
  EXPECT_EQ(cache.picture(8, 4, 2, 2, draw), first);
  EXPECT_EQ(draws, 1);

  struct Case {
    int width, height;
    double scaleX, scaleY;
  } others[] = {{8, 5, 2, 2}, {9, 4, 2, 2}, {8, 4, 1, 2}};
  for (const auto& c : others) cache.picture(c.width, c.height, c.scaleX, c.scaleY, draw);
  EXPECT_EQ(draws, 4);
  EXPECT_EQ(cache.size(), NineSliceCache::kCapacity);
  cache.picture(8, 4, 2, 2, draw);  // still kept, now the most recent
  EXPECT_EQ(draws, 4);
  cache.picture(10, 10, 2, 2, draw);  // pushes out the least recently used: 8 x 5
  EXPECT_EQ(cache.size(), NineSliceCache::kCapacity);
  cache.picture(8, 4, 2, 2, draw);
  EXPECT_EQ(draws, 5);
  cache.picture(8, 5, 2, 2, draw);
  EXPECT_EQ(draws, 6);
}

TEST(NineSliceCacheTest, AnEmptySizeHasNoPicture) {
  NineSliceCache cache;
  int draws = 0;
  for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 4}}) {
    EXPECT_EQ(cache.picture(w, h, 2, 2, [&](cairo_t*) { ++draws; }), nullptr);
  }
  EXPECT_EQ(draws, 0);
  EXPECT_EQ(cache.size(), 0u);
}

// An image of 6 x 6 points at scale 2 in four colours, so that every slice shows where it went.
std::shared_ptr<Image> quarteredImage() {
  ImageContext context({6, 6}, false, 2);
  cairo_t* cr = context.cairo();
  const double colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    cairo_set_source_rgba(cr, colours[i][0], colours[i][1], colours[i][2], 0.5 + 0.15 * i);
    cairo_rectangle(cr, (i % 2) * 3, (i / 2) * 3, 3, 3);
    cairo_fill(cr);
  }
  return context.image()->resizable({3, 3, 2, 2});
}

// The image drawn at `rect` over a grey background, at scale 2. `direct` draws through a context
// whose matrix is not a plain scale (a skew far too small to move a pixel): the nine slices are
// cut afresh for it, never copied from a kept drawing.
std::shared_ptr<Image> drawn(const Image& image, const Rect& rect, double alpha, bool direct) {
  ImageContext context({26, 14}, false, 2);
  cairo_t* cr = context.cairo();
  cairo_set_source_rgb(cr, 0.2, 0.3, 0.4);
  cairo_paint(cr);
  if (direct) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, 2, 0, 1e-12, 2, 0, 0);
    cairo_set_matrix(cr, &m);
  }
  image.drawInRect(cr, rect, alpha);
  return context.image();
}

void expectSamePixels(const Image& a, const Image& b) {
  ASSERT_EQ(a.pixelWidth(), b.pixelWidth());
  ASSERT_EQ(a.pixelHeight(), b.pixelHeight());
  for (int y = 0; y < a.pixelHeight(); ++y) {
    for (int x = 0; x < a.pixelWidth(); ++x) {
      ASSERT_EQ(a.pixelAt(x, y), b.pixelAt(x, y)) << "at " << x << "," << y;
    }
  }
}

// Drawn smaller than its caps, a resizable image looks the same whether its slices are cut for
// the drawing or copied from a kept one: on whole pixels and off them, at any opacity, the first
// time and the next.
TEST(NineSliceCacheTest, AResizableImageDrawnSmallerThanItsCapsLooksTheSameEachTime) {
  struct Case {
    Rect rect;
    double alpha;
  } cases[] = {
      {Rect(2, 3, 20, 4), 1},      // caps shrink down
      {Rect(0.5, 1, 4, 9), 1},     // across, on half points (whole pixels at scale 2)
      {Rect(1, 1, 3, 3), 0.5},     // both ways, half transparent
      {Rect(1.25, 2, 20, 4), 1},   // off whole pixels: cut afresh
      {Rect(2, 2, 15.3, 3.7), 1},  // a size of part pixels: cut afresh
      {Rect(2, 2, 20, 10), 1},     // larger than the caps: cut afresh
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.x() << "," << c.rect.y() << " " << c.rect.width()
                                    << "x" << c.rect.height() << " alpha " << c.alpha);
    auto image = quarteredImage();
    auto expected = drawn(*image, c.rect, c.alpha, true);
    expectSamePixels(*drawn(*image, c.rect, c.alpha, false), *expected);
    expectSamePixels(*drawn(*image, c.rect, c.alpha, false), *expected);
  }
}

}  // namespace
}  // namespace ui
