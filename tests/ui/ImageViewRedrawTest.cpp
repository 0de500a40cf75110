// A frame animation keeps the window's frames coming but has it drawn only when the picture on
// screen changes.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "ui/ImageContext.h"
#include "ui/ImageView.h"
#include "ui/Window.h"

namespace ui {
namespace {

std::shared_ptr<Image> solidImage(Color color) {
  ImageContext context({4, 4}, false, 1);
  color.setSource(context.cairo());
  cairo_paint(context.cairo());
  return context.image();
}

class ImageViewRedrawTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::Clock::setCurrent(clock);
    window->addSubview(view);
    window->snapshot();
  }
  void TearDown() override { platform::Clock::setCurrent(nullptr); }

  // Runs the host's work for `frames` frames at 60 Hz: whether each wanted a frame, and how many
  // were drawn.
  struct Frames {
    int wanted = 0;
    int drawn = 0;
  };
  Frames runFrames(int frames) {
    Frames result;
    for (int i = 0; i < frames; ++i) {
      clock->advance(1.0 / 60);
      if (window->wantsFrame()) ++result.wanted;
      if (window->needsRedraw()) {
        window->snapshot();
        ++result.drawn;
      }
    }
    return result;
  }

  std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
  std::shared_ptr<Window> window = std::make_shared<Window>(Size{20, 20}, 1);
  std::shared_ptr<Image> still = solidImage(Color::black());
  std::shared_ptr<Image> red = solidImage(Color::rgba(1, 0, 0));
  std::shared_ptr<Image> green = solidImage(Color::rgba(0, 1, 0));
  std::shared_ptr<ImageView> view = std::make_shared<ImageView>(still);
};

TEST_F(ImageViewRedrawTest, DrawsOnlyFramesThatShowAnotherPicture) {
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<Image>> frames;
    int expectedDraws;  // over one second at 30 pictures a second, endless
  };
  const Case cases[] = {
      {"every frame differs", {red, green}, 30},
      {"a picture held for three frames", {red, red, red, green, green, green}, 10},
      {"one picture only", {red}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view->setAnimationImages(c.frames);
    view->setAnimationRepeatCount(0);
    view->startAnimating();
    window->snapshot();  // the first frame, drawn because the animation started
    Frames frames = runFrames(60);
    EXPECT_EQ(frames.wanted, 60);
    EXPECT_NEAR(frames.drawn, c.expectedDraws, 1);
    view->stopAnimating();
    window->snapshot();
  }
}

TEST_F(ImageViewRedrawTest, OnePassEndsWithTheStillImageDrawnOnceThenFramesStop) {
  view->setAnimationImages({red, green});
  view->setAnimationDuration(0.2);
  view->setAnimationRepeatCount(1);
  view->startAnimating();
  window->snapshot();
  clock->advance(0.15);  // the last frame is on screen
  ASSERT_TRUE(window->wantsFrame());
  window->snapshot();
  clock->advance(0.1);  // the pass is over: the still image must replace the last frame
  EXPECT_FALSE(view->isAnimating());
  EXPECT_TRUE(window->wantsFrame());
  EXPECT_TRUE(window->needsRedraw());
  window->snapshot();
  EXPECT_FALSE(window->wantsFrame());
  EXPECT_EQ(runFrames(30).drawn, 0);
}

TEST_F(ImageViewRedrawTest, StillImageViewNeverAsksForFrames) {
  EXPECT_FALSE(window->wantsFrame());
  EXPECT_EQ(runFrames(30).drawn, 0);
}

}  // namespace
}  // namespace ui
