/*
 * Checks the navigation bar's two looks and its handling of touches, with the bar in a window and
 * a fake main screen behind it. Switching the look draws a background and a shadow picture, and
 * the tint fill is cleared again once the switch is over, which the tests follow by running the
 * main loop in virtual time. A touch on the mascot in the conversation bar goes first to the main
 * screen, which may create the help panel, and then to that panel. The fake screen and the panel
 * write to one log, so its order shows the path of a touch.
 */
#include "app/main/ZubNavigationBar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/interfaces/ZubMainScreen.h"
#include "platform/RunLoop.h"
#include "support/VirtualTimeTest.h"
#include "ui/BarButtonItem.h"
#include "ui/Control.h"
#include "ui/FixedTextMeasurer.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace {

using Log = std::vector<std::string>;

// The help panel: records the touches the bar hands it.
class RecordingHelpPanel : public ui::ViewController {
 public:
  explicit RecordingHelpPanel(Log* log) : log_(log) {}
  void touchesBegan(const ui::TouchSet&, const ui::Event*) override { log_->push_back("began"); }
  void touchesMoved(const ui::TouchSet&, const ui::Event*) override { log_->push_back("moved"); }
  void touchesEnded(const ui::TouchSet&, const ui::Event*) override { log_->push_back("ended"); }
  void touchesCancelled(const ui::TouchSet&, const ui::Event*) override {
    log_->push_back("cancelled");
  }

 private:
  Log* log_;
};

// The main screen: the icon touch makes the help panel when `makesPanel` is set.
class FakeMainScreen : public ZubMainScreen {
 public:
  explicit FakeMainScreen(Log* log) : log_(log) {}
  bool sendQuery(const std::string&, ZubQueryType, const ZubClient::Interpretations&) override {
    return false;
  }
  void handleURL(const std::optional<platform::Url>&) override {}
  std::shared_ptr<ui::NavigationController> navigationController() override { return nullptr; }
  void handleIconTouchDown() override {
    log_->push_back("iconTouchDown");
    // A panel that is already there is kept, so a test can put one in place beforehand.
    if (makesPanel && !help) help = std::make_shared<RecordingHelpPanel>(log_);
  }
  std::shared_ptr<ui::ViewController> helpViewController() override { return help; }

  bool makesPanel = true;
  std::shared_ptr<ui::ViewController> help;

 private:
  Log* log_;
};

// Pixels are packed with alpha in the highest byte: for 0xff80c040 this gives 0x80 and green()
// gives 0xc0.
uint32_t red(uint32_t argb) { return (argb >> 16) & 0xff; }
uint32_t green(uint32_t argb) { return (argb >> 8) & 0xff; }

class ZubNavigationBarTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    // Titles are measured with fixed metrics, independent of the fonts installed.
    ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    window_ = std::make_shared<ui::Window>();
    bar_ = std::make_shared<ZubNavigationBar>(ui::Rect(0, 20, 320, 44));
    bar_->setBackgroundExtension(20);
    // The lambda reads main_ on each call, so a test that resets main_ leaves the bar without a
    // main screen.
    bar_->setMainScreenSource([this] { return main_; });
    window_->addSubview(bar_);
    mascot_ = std::make_shared<ui::View>(ui::Rect(0, 0, 40, 40));
    mascot_->setUserInteractionEnabled(false);  // the mascot button takes no touches itself
    auto item = std::make_shared<ui::NavigationItem>();
    item->setTitleView(mascot_);
    bar_->pushNavigationItem(item, false);
    // Places the title view; onMascot() needs its final position to convert it to window
    // coordinates.
    window_->layoutIfNeeded();
  }

  void TearDown() override {
    // Lets a switch still under way finish before the measurer is removed and the shared loop
    // passes to the next test.
    platform::RunLoop::main().runFor(1);
    ui::TextMeasurer::setCurrent(nullptr);
    VirtualTimeTest::TearDown();
  }

  // Where the mascot lies in the window, and a point of the bar away from it.
  ui::Point onMascot() const { return mascot_->convertPointToWindow(mascot_->bounds().center()); }
  // The y of 42 is the bar's vertical middle, 20 + 44 / 2.
  static ui::Point offMascot() { return {60, 42}; }

  const ui::Color& tintFill() const {
    // Relies on the tint fill being the background view's first subview; front() also needs that
    // there is one.
    return bar_->backgroundView()->subviews().front()->backgroundColor();
  }

  // Declared first and so destroyed last, because the main screen and the help panels keep plain
  // pointers to it.
  Log log_;
  std::shared_ptr<FakeMainScreen> main_ = std::make_shared<FakeMainScreen>(&log_);
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ZubNavigationBar> bar_;
  std::shared_ptr<ui::View> mascot_;
};

TEST_F(ZubNavigationBarTest, ANewBarHasItsColoursAndTitleStyleButNoPicture) {
  EXPECT_FALSE(bar_->isConversationBar());
  EXPECT_FALSE(bar_->backgroundImage());
  EXPECT_EQ(bar_->barTintColor(), ui::Color::rgba(0.95f, 0.95f, 0.95f, 1));
  EXPECT_EQ(bar_->tintColor(), ui::Color::black());

  ui::TitleTextAttributes expected{ui::Font::boldSystemFont(0), ui::Color::black(),
                                   ui::Color::white(), ui::Size{0, 1}};
  EXPECT_EQ(bar_->effectiveTitleTextAttributes(), expected);
  ui::BarButtonItem item("Done", ui::BarButtonItemStyle::Bordered);
  EXPECT_EQ(item.effectiveTitleTextAttributes(ui::ControlStateNormal, *bar_), expected);
  // A plain bar is not styled by ours.
  ui::NavigationBar plain;
  EXPECT_NE(plain.effectiveTitleTextAttributes(), expected);
}

TEST_F(ZubNavigationBarTest, EachLookDrawsItsPictureAcrossTheBarAndItsShadowFromTheLowestPoints) {
  struct Case {
    bool conversation;
    bool greenish;  // the conversation picture is tinted green at the top
  } cases[] = {{true, true}, {false, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conversation);
    bar_->setIsConversationBar(c.conversation, false);
    EXPECT_EQ(bar_->isConversationBar(), c.conversation);
    const auto& background = bar_->backgroundImage();
    const auto& shadow = bar_->shadowImage();
    ASSERT_TRUE(background);
    ASSERT_TRUE(shadow);
    EXPECT_EQ(background->size(), (ui::Size{320, 44 + 32}));
    EXPECT_EQ(shadow->size(), (ui::Size{320, 12}));
    uint32_t top = background->pixelAt(100, 0);
    EXPECT_EQ(green(top) > red(top), c.greenish);
    // The shadow holds the background's lowest 12 points.
    int offset = background->pixelHeight() - shadow->pixelHeight();
    for (int y : {0, 5, shadow->pixelHeight() - 1}) {
      EXPECT_EQ(shadow->pixelAt(100, y), background->pixelAt(100, y + offset)) << y;
    }
    EXPECT_EQ(tintFill(), ui::Color::clear());
  }
}

TEST_F(ZubNavigationBarTest, TheSameLookAgainKeepsThePicturesButAppliesTheColours) {
  bar_->setIsConversationBar(true, false);
  auto background = bar_->backgroundImage();
  auto shadow = bar_->shadowImage();
  bar_->setBarTintColor(ui::Color::white());
  bar_->setTintColor(ui::Color::gray());
  bar_->setIsConversationBar(true, true);
  // The same objects are expected, so drawing equal pictures afresh would fail as well.
  EXPECT_EQ(bar_->backgroundImage(), background);
  EXPECT_EQ(bar_->shadowImage(), shadow);
  EXPECT_EQ(bar_->barTintColor(), ui::Color::rgba(0.95f, 0.95f, 0.95f, 1));
  EXPECT_EQ(bar_->tintColor(), ui::Color::black());
}

TEST_F(ZubNavigationBarTest, StoringTheFlagAloneLeavesTheLook) {
  // The form with one argument stores the flag and draws nothing. Calling it first uses up the
  // change of value that the form with two arguments needs before it draws.
  bar_->setIsConversationBar(true);
  EXPECT_TRUE(bar_->isConversationBar());
  EXPECT_FALSE(bar_->backgroundImage());
  // The look follows the next switch only when the value changes.
  bar_->setIsConversationBar(true, false);
  EXPECT_FALSE(bar_->backgroundImage());
}

TEST_F(ZubNavigationBarTest, AnAnimatedSwitchShowsTheNewPictureAndClearsTheFillWhenItEnds) {
  bar_->setIsConversationBar(true, true);
  ASSERT_TRUE(bar_->backgroundImage());
  EXPECT_EQ(tintFill(), ui::Color::clear());
  // Whatever fills the bar meanwhile is cleared again when the 0.2 s animation ends.
  bar_->setBarTintColor(ui::Color::white());
  platform::RunLoop::main().runFor(ZubNavigationBar::kSwitchDuration - 0.01);
  EXPECT_EQ(tintFill(), ui::Color::white());
  platform::RunLoop::main().runFor(0.02);
  EXPECT_EQ(tintFill(), ui::Color::clear());

  // Without animation the completion comes on the next turn of the loop.
  bar_->setIsConversationBar(false, false);
  bar_->setBarTintColor(ui::Color::white());
  platform::RunLoop::main().runPending();
  EXPECT_EQ(tintFill(), ui::Color::clear());
}

TEST_F(ZubNavigationBarTest, ABarGoneBeforeItsAnimationEndsIsLeftAlone) {
  bar_->setIsConversationBar(true, true);
  std::weak_ptr<ZubNavigationBar> weak = bar_;
  bar_->removeFromSuperview();
  bar_.reset();
  // The window and the fixture were the bar's owners. That it expires with the switch unfinished
  // shows that the pending completion does not keep it alive.
  EXPECT_TRUE(weak.expired());
  platform::RunLoop::main().runFor(1);
}

TEST_F(ZubNavigationBarTest, TouchesOnTheMascotInTheConversationBarDragTheHelpPanel) {
  struct Case {
    const char* name;
    bool conversation;
    bool onMascot;
    Log expected;
    bool draggingAfterDown;
  } cases[] = {
      {"mascot", true, true, {"iconTouchDown", "began", "moved", "ended"}, true},
      // The end is handed on even when no drag began: the panel ends only drags it saw begin.
      {"elsewhere", true, false, {"ended"}, false},
      {"top bar", false, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    main_->help = std::make_shared<RecordingHelpPanel>(&log_);  // left open by an earlier drag
    // The cases share one bar, and this value also decides whether a touch on the mascot may start
    // a drag.
    bar_->setIsConversationBar(c.conversation, false);
    ui::Point start = c.onMascot ? onMascot() : offMascot();
    window_->touchDown(start);
    EXPECT_EQ(bar_->isDragging(), c.draggingAfterDown);
    // From y 42 the touch goes to 82 and then 122, below the bar's lower edge at 64. The bar still
    // gets these events because the touch began in it.
    window_->touchMove({start.x, start.y + 40});
    window_->touchUp({start.x, start.y + 80});
    EXPECT_FALSE(bar_->isDragging());
    EXPECT_EQ(log_, c.expected);
  }
}

TEST_F(ZubNavigationBarTest, ACancelledDragStopsAndTellsThePanel) {
  bar_->setIsConversationBar(true, false);
  // No panel exists yet. The icon touch makes it and the bar asks for it afterwards, so the new
  // panel still gets the beginning of this same touch.
  window_->touchDown(onMascot());
  ASSERT_TRUE(bar_->isDragging());
  window_->cancelTouch();
  EXPECT_FALSE(bar_->isDragging());
  EXPECT_EQ(log_, (Log{"iconTouchDown", "began", "cancelled"}));
}

TEST_F(ZubNavigationBarTest, WithoutAHelpPanelOrAMainScreenTouchesGoNowhere) {
  bar_->setIsConversationBar(true, false);
  main_->makesPanel = false;
  window_->touchDown(onMascot());
  // The drag state follows the touch on the mascot and not the presence of a panel, so it has to
  // be reset at the end even when nobody received the touch.
  EXPECT_TRUE(bar_->isDragging());
  window_->touchMove({160, 300});
  window_->touchUp({160, 300});
  EXPECT_FALSE(bar_->isDragging());
  EXPECT_EQ(log_, (Log{"iconTouchDown"}));

  main_.reset();
  window_->touchDown(onMascot());
  window_->touchMove({160, 300});
  window_->touchUp({160, 300});
  EXPECT_FALSE(bar_->isDragging());
  // The single entry is left from the first half: without a main screen the icon touch is not
  // reported to anyone.
  EXPECT_EQ(log_, (Log{"iconTouchDown"}));
}

TEST_F(ZubNavigationBarTest, ATopItemWithoutATitleViewStartsNoDrag) {
  bar_->setIsConversationBar(true, false);
  // The bar goes by its top item, so the mascot of the item below no longer counts, although the
  // touch lands in the middle of the bar.
  bar_->pushNavigationItem(std::make_shared<ui::NavigationItem>("Map"), false);
  window_->layoutIfNeeded();
  window_->touchDown({160, 42});
  EXPECT_FALSE(bar_->isDragging());
  window_->touchUp({160, 42});
  // Since the icon was not touched, no panel was made, and so there is not even the "ended" that
  // an open panel gets from a touch elsewhere.
  EXPECT_EQ(log_, Log{});
}

}  // namespace
