/*
 * Checks two views on their own: the loading overlay, which keeps a panel and a spinning indicator
 * centred and can write the network status into a label, and the text field, which shifts its
 * clear button and gives its text a fixed place. Tests set a frame, bounds or a status and read
 * back the geometry, colours or text. The network status is set through a static call and outlives
 * a test, so the test that changes it puts it back to 0.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/main/ZubLoadingView.h"
#include "app/main/ZubTextField.h"
#include "app/models/ZubNetworkStatus.h"
#include "platform/StringTable.h"
#include "ui/Window.h"

namespace {

TEST(ZubLoadingViewTest, ThePanelAndTheSpinningIndicatorSitInTheMiddle) {
  auto loading = std::make_shared<ZubLoadingView>(ui::Rect(0, 0, 320, 460));
  ASSERT_EQ(loading->subviews().size(), 2u);
  EXPECT_EQ(loading->subviews()[0], loading->panelView());  // the indicator lies on the panel
  EXPECT_EQ(loading->subviews()[1], loading->activityView());
  // Centring 120 by 80 in 320 by 460 gives (320 - 120) / 2 = 100 and (460 - 80) / 2 = 190.
  EXPECT_EQ(loading->panelView()->frame(), ui::Rect(100, 190, 120, 80));
  EXPECT_EQ(loading->activityView()->center(), (ui::Point{160, 230}));
  EXPECT_EQ(loading->activityView()->style(), ui::ActivityIndicatorStyle::WhiteLarge);
  EXPECT_TRUE(loading->activityView()->isAnimating());
  EXPECT_EQ(loading->panelView()->backgroundColor(), ui::Color::rgba(0, 0, 0, 0.5));
  EXPECT_EQ(loading->panelView()->cornerRadius(), 5);
  EXPECT_EQ(loading->backgroundColor().alpha(), 0);  // what it covers stays visible
  EXPECT_FALSE(loading->imageView());
  EXPECT_FALSE(loading->statusLabel());
}

TEST(ZubLoadingViewTest, ResizingKeepsThePanelAndTheIndicatorCentred) {
  struct Case {
    ui::Size size;
  } cases[] = {{{320, 568}}, {{200, 100}}, {{320, 460}}, {{1000, 300}}};
  auto host = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 460));
  auto loading = std::make_shared<ZubLoadingView>(host->bounds());
  host->addSubview(loading);
  // One overlay goes through all the sizes in turn, growing and shrinking, so an offset that adds
  // up from one resize to the next would show.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.width);
    host->setFrame(ui::Rect(0, 0, c.size.width, c.size.height));
    EXPECT_EQ(loading->frame(), ui::Rect(0, 0, c.size.width, c.size.height));
    ui::Point middle{c.size.width / 2, c.size.height / 2};
    EXPECT_EQ(loading->panelView()->center(), middle);
    EXPECT_EQ(loading->panelView()->bounds().size, (ui::Size{120, 80}));
    // The indicator is 37 points wide, so at width 320 its left edge is 141.5; rounding that would
    // shift the centre off 160.
    EXPECT_EQ(loading->activityView()->center(), middle);
    EXPECT_EQ(loading->activityView()->bounds().size, (ui::Size{37, 37}));
  }
}

TEST(ZubLoadingViewTest, OnlyAShownOverlayKeepsTheWindowDrawing) {
  auto window = std::make_shared<ui::Window>();
  auto loading = std::make_shared<ZubLoadingView>(window->bounds());
  // The indicator spins from construction on, so the frame request has to depend on visibility and
  // not on the animation alone.
  loading->setHidden(true);
  window->addSubview(loading);
  window->snapshot();
  EXPECT_FALSE(window->wantsFrame());
  loading->setHidden(false);
  EXPECT_TRUE(window->wantsFrame());
}

TEST(ZubLoadingViewTest, TheStatusLabelSaysWhenTheNetworkIsUnreachable) {
  auto loading = std::make_shared<ZubLoadingView>(ui::Rect(0, 0, 320, 460));
  loading->updateStatusLabel();  // without a label there is nothing to write
  auto label = std::make_shared<ui::Label>();
  loading->setStatusLabel(label);
  const std::pair<int, std::string> cases[] = {
      {0, platform::StringTable::localizedString("LOADING_WAITING")}, {1, ""}, {2, ""}};
  for (const auto& [status, text] : cases) {
    // A known old text shows that statuses 1 and 2 clear the label instead of leaving it
    // untouched.
    label->setText("old");
    ZubNetworkStatus::setCurrent(status);
    loading->updateStatusLabel();
    EXPECT_EQ(label->text(), text) << status;
  }
  ZubNetworkStatus::setCurrent(0);
}

TEST(ZubTextFieldTest, TextPlaceholderAndEditingShareOneFixedRectangle) {
  for (ui::Rect frame : {ui::Rect(0, 0, 236, 45), ui::Rect(40, 3, 100, 20), ui::Rect()}) {
    SCOPED_TRACE(frame.width());
    auto field = std::make_shared<ZubTextField>(frame);
    field->setClearButtonMode(ui::TextFieldViewMode::Always);
    field->setText("weather");
    const ui::Rect expected(8, 10, 200, 75);
    // The answer ignores the bounds passed in, even where it is larger than they are, as with the
    // empty frame.
    for (const ui::Rect& bounds : {field->bounds(), ui::Rect(0, 0, 100, 20)}) {
      EXPECT_EQ(field->textRectForBounds(bounds), expected);
      EXPECT_EQ(field->placeholderRectForBounds(bounds), expected);
      EXPECT_EQ(field->editingRectForBounds(bounds), expected);
    }
  }
}

TEST(ZubTextFieldTest, TheClearButtonMovesLeftAndUpKeepingItsSize) {
  // The plain field supplies the base, so only the offset is fixed: a base at (200, 10) would have
  // to become (192, 8).
  ui::TextField plain;
  ZubTextField field;
  for (const ui::Rect& bounds : {ui::Rect(0, 0, 236, 45), ui::Rect(0, 0, 100, 20)}) {
    ui::Rect base = plain.clearButtonRectForBounds(bounds);
    ui::Rect moved = field.clearButtonRectForBounds(bounds);
    EXPECT_EQ(moved, ui::Rect(base.x() - 8, base.y() - 2, base.width(), base.height()));
  }
}

}  // namespace
