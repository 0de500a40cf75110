// The main screen's notice that answers are held unsaved: under the navigation bar, centred over
// the conversation, as wide as its text (never wider than the screen less its margins), read by
// screen readers, and there until it is cleared.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/main/MainScreenTestSupport.h"
#include "app/main/ZubUnsavedAnswersNotice.h"
#include "ui/FixedTextMeasurer.h"
#include "ui/Image.h"
#include "ui/NavigationBar.h"
#include "ui/TextMeasurer.h"
#include "ui/Window.h"

namespace {

using mainscreentest::MainScreenFixture;

class UnsavedAnswersNoticeTest : public MainScreenFixture {
 protected:
  void SetUp() override {
    MainScreenFixture::SetUp();
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
  }
  void TearDown() override {
    if (screen_) screen_->viewDidDisappear(false);
    window_.reset();
    MainScreenFixture::TearDown();
    ui::TextMeasurer::setCurrent(nullptr);
  }
  // The screen in a window of the phone's size at scale 2, appeared (no tutorial over it).
  void show() {
    platform::Preferences::standard()->setBool(true, "ZubTutorialShown");
    makeScreen();
    window_ = std::make_shared<ui::Window>(ui::Size{320, 568}, 2);
    screen_->view()->setFrame(window_->bounds());
    window_->addSubview(screen_->view());
    screen_->viewWillAppear(false);
    settle();
  }
  // The colour drawn at (x, y) points, as 0xRRGGBB.
  uint32_t colourAt(double x, double y) {
    auto picture = window_->snapshot();
    if (!picture) return 0;
    const double scale = picture->scale();
    return picture->pixelAt(static_cast<int>(x * scale), static_cast<int>(y * scale)) & 0xFFFFFF;
  }
  static bool isAmber(uint32_t colour) {
    const int red = colour >> 16 & 0xFF, green = colour >> 8 & 0xFF, blue = colour & 0xFF;
    return red > 230 && green > 200 && blue < 215 && red - blue > 30;
  }

  std::shared_ptr<ui::Window> window_;
};

TEST_F(UnsavedAnswersNoticeTest, TheNoticeStaysUnderTheBarUntilItIsCleared) {
  show();
  ASSERT_FALSE(screen_->unsavedAnswersNotice()) << "nothing is made before it is needed";
  // 39 bold 12-point characters under the fixed metrics: 258 points of text.
  const std::string full = "Answers are not saved: the disk is full";
  screen_->showUnsavedAnswersNotice(full);
  auto notice = screen_->unsavedAnswersNotice();
  ASSERT_TRUE(notice);
  ASSERT_TRUE(notice->isShowing());
  const double barBottom = screen_->navigationController()->navigationBar()->frame().maxY();
  EXPECT_EQ(notice->frame().y(), barBottom + 6);
  EXPECT_EQ(notice->frame().width(), 27 + 258 + 11);
  EXPECT_EQ(notice->frame().midX(), 160);
  EXPECT_EQ(notice->accessibilityLabel(), full);
  EXPECT_TRUE(notice->isAccessibilityElement());
  const ui::Rect pill = notice->frame();
  const double middle = pill.y() + ZubUnsavedAnswersNotice::kHeight / 2;
  EXPECT_TRUE(isAmber(colourAt(pill.maxX() - 6, middle)));

  // Lasting: time passing and questions asked leave it.
  settle(60);
  screen_->sendQuery("How tall is the Eiffel Tower?", ZubQueryTypeText, {});
  settle();
  EXPECT_TRUE(notice->isShowing());
  EXPECT_EQ(notice->text(), full);

  // Another reason replaces the text; a text longer than the screen is cut to its width.
  screen_->showUnsavedAnswersNotice("Answers are not saved just now");
  EXPECT_EQ(notice->text(), "Answers are not saved just now");
  EXPECT_LT(notice->frame().width(), pill.width());
  EXPECT_EQ(notice->frame().midX(), 160);
  screen_->showUnsavedAnswersNotice(std::string(200, 'x'));
  EXPECT_EQ(notice->frame(), ui::Rect(10, barBottom + 6, 300, notice->frame().height()));

  screen_->clearUnsavedAnswersNotice();
  EXPECT_FALSE(notice->isShowing());
  EXPECT_FALSE(isAmber(colourAt(pill.maxX() - 6, middle)));
}

}  // namespace
