#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"

namespace ui {
namespace {

// Counts how often it is asked to draw.
class CountingView : public View {
 public:
  using View::View;
  int draws = 0;
  void drawRect(cairo_t* cr, const Rect& rect) override {
    ++draws;
    View::drawRect(cr, rect);
  }
};

// A surface of the window's size in pixels at scale 2, kept from frame to frame like a host's.
struct Surface {
  explicit Surface(Size points)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(points.width * 2),
                                           static_cast<int>(points.height * 2))) {}
  ~Surface() { cairo_surface_destroy(surface); }
  cairo_t* begin() {
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    return cr;
  }
  bool samePixels(Surface& other) {
    cairo_surface_flush(surface);
    cairo_surface_flush(other.surface);
    size_t bytes = static_cast<size_t>(cairo_image_surface_get_stride(surface)) *
                   static_cast<size_t>(cairo_image_surface_get_height(surface));
    return std::memcmp(cairo_image_surface_get_data(surface),
                       cairo_image_surface_get_data(other.surface), bytes) == 0;
  }
  cairo_surface_t* surface;
};

void drawAll(Window& window, Surface& surface) {
  cairo_t* cr = surface.begin();
  window.drawWindow(cr);
  cairo_destroy(cr);
}

Rect drawDirty(Window& window, Surface& surface) {
  cairo_t* cr = surface.begin();
  Rect part = window.drawDirtyRect(cr, 2);
  cairo_destroy(cr);
  return part;
}

class DirtyDrawingTest : public testing::Test {
 protected:
  std::shared_ptr<Window> window = std::make_shared<Window>(Size{200, 300});
  std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect(0, 50, 200, 200));
  std::shared_ptr<CountingView> inside = std::make_shared<CountingView>(Rect(10, 60, 40, 30));
  std::shared_ptr<CountingView> below = std::make_shared<CountingView>(Rect(10, 700, 40, 30));

  void SetUp() override {
    window->setBackgroundColor(Color::white());
    scroll->setContentSize({200, 1000});
    scroll->setClipsToBounds(true);
    scroll->setBackgroundColor(Color::rgba(0.9, 0.95, 1));
    inside->setBackgroundColor(Color::rgba(0.8, 0.1, 0.1));
    below->setBackgroundColor(Color::rgba(0.1, 0.6, 0.1));
    window->addSubview(scroll);
    scroll->addSubview(inside);
    scroll->addSubview(below);
  }
};

TEST_F(DirtyDrawingTest, ViewsOutsideTheVisibleRectangleAreNotDrawn) {
  Surface surface(window->bounds().size);
  drawAll(*window, surface);
  EXPECT_EQ(inside->draws, 1);
  EXPECT_EQ(below->draws, 0);

  scroll->setContentOffset({0, 600});
  drawAll(*window, surface);
  EXPECT_EQ(inside->draws, 1);
  EXPECT_EQ(below->draws, 1);
}

TEST_F(DirtyDrawingTest, AViewOutsideItsParentsFrameStillDrawsWhenItsParentDoesNotClip) {
  auto holder = std::make_shared<View>(Rect(0, 400, 50, 50));           // below the window
  auto poking = std::make_shared<CountingView>(Rect(0, -300, 20, 20));  // back inside it
  window->addSubview(holder);
  holder->addSubview(poking);
  Surface surface(window->bounds().size);
  drawAll(*window, surface);
  EXPECT_EQ(poking->draws, 1);
  holder->setClipsToBounds(true);
  drawAll(*window, surface);
  EXPECT_EQ(poking->draws, 1);
}

TEST_F(DirtyDrawingTest, ASmallChangeDirtiesOnlyItsOwnRectangleAndOnlyThatIsDrawn) {
  Surface surface(window->bounds().size);
  drawAll(*window, surface);
  EXPECT_FALSE(window->needsRedraw());
  EXPECT_TRUE(window->dirtyRect().isEmpty());

  scroll->setContentOffset({0, 20});
  drawAll(*window, surface);
  inside->setBackgroundColor(Color::rgba(0.1, 0.1, 0.8));
  EXPECT_TRUE(window->needsRedraw());
  // Content at y 60 in a scroll view at y 50 scrolled by 20.
  EXPECT_EQ(window->dirtyRect(), Rect(10, 90, 40, 30));

  auto other = std::make_shared<CountingView>(Rect(150, 180, 20, 10));
  scroll->addSubview(other);
  EXPECT_EQ(window->dirtyRect(), Rect(10, 90, 160, 130));  // the union of both

  int insideDraws = inside->draws;
  Rect drawn = drawDirty(*window, surface);
  EXPECT_EQ(drawn, Rect(10, 90, 160, 130));
  EXPECT_EQ(inside->draws, insideDraws + 1);
  EXPECT_FALSE(window->needsRedraw());
}

TEST_F(DirtyDrawingTest, MovingAViewDirtiesWhereItWasAndWhereItGoes) {
  Surface surface(window->bounds().size);
  drawAll(*window, surface);
  inside->setFrame(Rect(100, 60, 40, 30));
  EXPECT_EQ(window->dirtyRect(), Rect(10, 110, 130, 30));
  below->setFrame(Rect(10, 1700, 40, 30));  // off screen before and after
  EXPECT_EQ(window->dirtyRect(), Rect(10, 110, 130, 30));
}

TEST_F(DirtyDrawingTest, DrawingOnlyTheDirtyPartMatchesAFullDrawing) {
  auto label = std::make_shared<Label>(Rect(12.3, 140.7, 120, 21));
  label->setText("Partly redrawn");
  scroll->addSubview(label);
  Surface kept(window->bounds().size);
  drawAll(*window, kept);

  // Changes whose edges fall between pixels, a scroll, and a view that leaves.
  inside->setAlpha(0.5);
  inside->setFrame(Rect(30.25, 75.5, 50.3, 20.1));
  label->setText("Changed text");
  drawDirty(*window, kept);
  scroll->setContentOffset({0, 13.5});
  drawDirty(*window, kept);
  inside->removeFromSuperview();
  drawDirty(*window, kept);

  Surface fresh(window->bounds().size);
  drawAll(*window, fresh);
  EXPECT_TRUE(kept.samePixels(fresh));
}

// Scrolling moves what was drawn on the surface and draws only what the move uncovered (and
// what changed meanwhile): the result is the same picture a full drawing makes.
TEST_F(DirtyDrawingTest, ScrollingMovesWhatWasDrawnAndTheResultMatchesAFullDrawing) {
  auto label = std::make_shared<Label>(Rect(12, 140, 150, 21));
  label->setText("Moved, not drawn again");
  scroll->addSubview(label);
  for (int i = 0; i < 8; ++i) {
    auto stripe = std::make_shared<View>(Rect(5 + 20 * i, 100 * i + 30, 120, 40));
    stripe->setBackgroundColor(Color::rgba(0.1 * i, 0.5, 1 - 0.1 * i));
    scroll->addSubview(stripe);
  }
  Surface kept(window->bounds().size);
  drawAll(*window, kept);

  struct Step {
    const char* name;
    double offset;
    std::function<void()> change;  // made after the scroll, before the drawing
    bool moves;                    // whether the picture moves (only part is drawn)
  } steps[] = {
      {"down", 20, nullptr, true},
      {"down again", 60, nullptr, true},
      {"up", 25, nullptr, true},
      {"with a change in view", 65, [&] { inside->setBackgroundColor(Color::rgba(0.2, 0.2, 0.9)); },
       true},
      {"with a view added where the move uncovers", 125,
       [&] { scroll->addSubview(std::make_shared<View>(Rect(0, 360, 200, 10))); }, true},
      // 7.25 points are 14.5 pixels at scale 2: nothing to move exactly, all drawn again.
      {"by half a pixel", 132.25, nullptr, false},
      // Moves longer than the view: nothing of the picture before can be used.
      {"farther than it shows", 700, nullptr, false},
      {"back to the top", 0, nullptr, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    int insideDraws = inside->draws;
    scroll->setContentOffset({0, step.offset});
    if (step.change) step.change();
    Rect changed = drawDirty(*window, kept);
    // The scroll view's part of the surface changed (and maybe more: a view's own rectangle).
    EXPECT_EQ(changed.unionWith(scroll->frame()), changed);
    if (step.moves && !step.change) {
      EXPECT_EQ(inside->draws, insideDraws) << "a view that stayed in view was drawn again";
    }
    Surface fresh(window->bounds().size);
    drawAll(*window, fresh);
    EXPECT_TRUE(kept.samePixels(fresh));
  }
}

TEST_F(DirtyDrawingTest, ScrollingUnderAnotherViewDrawsTheScrollViewAgain) {
  Surface kept(window->bounds().size);
  drawAll(*window, kept);
  struct Case {
    const char* name;
    std::function<void()> setUp;
  } cases[] = {
      {"a view over it",
       [&] { window->addSubview(std::make_shared<View>(Rect(50, 100, 30, 30))); }},
      {"a clear background", [&] { scroll->setBackgroundColor(Color::clear()); }},
      {"faded", [&] { scroll->setAlpha(0.8); }},
  };
  double offset = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    drawDirty(*window, kept);
    int insideDraws = inside->draws;
    offset += 10;
    scroll->setContentOffset({0, offset});
    drawDirty(*window, kept);
    EXPECT_EQ(inside->draws, insideDraws + 1) << "moved instead of drawn";
    Surface fresh(window->bounds().size);
    drawAll(*window, fresh);
    EXPECT_TRUE(kept.samePixels(fresh));
  }
}

}  // namespace
}  // namespace ui
