#include <gtest/gtest.h>

#include <string>

#include "platform/RunLoop.h"
#include "support/VirtualTimeTest.h"
#include "ui/Button.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace ui {
namespace {

// A scroll view of 320 x 300 points over content 1000 points high, with a button near its top
// whose control events are logged.
class ScrollTouchTest : public testsupport::VirtualTimeTest {
 protected:
  std::shared_ptr<Window> window = std::make_shared<Window>();
  std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 300));
  std::shared_ptr<Button> button = std::make_shared<Button>(Rect(20, 100, 200, 40));
  std::string log;

  void SetUp() override {
    VirtualTimeTest::SetUp();
    scroll->setContentSize({320, 1000});
    scroll->setContentOffset({0, 200});
    window->addSubview(scroll);
    scroll->addSubview(button);
    button->setFrame(Rect(20, 300, 200, 40));  // at y 100..140 in the window
    struct Name {
      unsigned event;
      const char* name;
    } names[] = {{ControlEventTouchDown, "down"},
                 {ControlEventTouchUpInside, "upIn"},
                 {ControlEventTouchUpOutside, "upOut"},
                 {ControlEventTouchCancel, "cancel"}};
    for (auto n : names) {
      button->addTarget([this, n](Control&, const Event*) { log += std::string(n.name) + " "; },
                        n.event);
    }
  }
  void TearDown() override {
    window->cancelTouch();
    platform::RunLoop::main().runFor(1);
    VirtualTimeTest::TearDown();
  }
  static constexpr Point kOnButton{100, 120};
  void wait(double seconds) { platform::RunLoop::main().runFor(seconds); }
};

TEST_F(ScrollTouchTest, AQuickTapOnAButtonFiresItsAction) {
  window->tap(kOnButton);
  EXPECT_EQ(log, "down upIn ");
  EXPECT_FALSE(button->isHighlighted());
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 200}));
}

TEST_F(ScrollTouchTest, AButtonHighlightsOnlyOnceTheTouchHeldStill) {
  window->touchDown(kOnButton);
  EXPECT_FALSE(button->isHighlighted());
  wait(Window::kTouchDelay / 2);
  EXPECT_FALSE(button->isHighlighted());
  wait(Window::kTouchDelay);
  EXPECT_TRUE(button->isHighlighted());
  window->touchMove({kOnButton.x + 4, kOnButton.y + 6});  // a trembling finger: no scroll
  EXPECT_TRUE(button->isHighlighted());
  window->touchUp({kOnButton.x + 4, kOnButton.y + 6});
  EXPECT_EQ(log, "down upIn ");
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 200}));
}

// A drag that begins on the button scrolls the content with the finger, whether the button had
// heard of the touch yet or not, and never fires it.
TEST_F(ScrollTouchTest, ADragThatStartsOnAButtonScrollsAndDoesNotFireIt) {
  struct Case {
    double holdFirst;
    const char* expectedLog;
  } cases[] = {{0, ""}, {0.3, "down cancel "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holdFirst);
    log.clear();
    scroll->setContentOffset({0, 200});
    window->touchDown(kOnButton);
    wait(c.holdFirst);
    window->touchMove({kOnButton.x, kOnButton.y - 30});
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_TRUE(scroll->isDragging());
    window->touchMove({kOnButton.x, kOnButton.y - 80});
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 280}));
    window->touchUp({kOnButton.x, kOnButton.y - 80});
    wait(1);
    EXPECT_FALSE(scroll->isDragging());
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 280}));
    EXPECT_EQ(log, c.expectedLog);
  }
}

TEST_F(ScrollTouchTest, ACancelledTouchThatWasHeldBackReachesNobody) {
  window->touchDown(kOnButton);
  window->cancelTouch();
  wait(1);
  EXPECT_EQ(log, "");
  EXPECT_FALSE(button->isHighlighted());
}

TEST_F(ScrollTouchTest, AWindowGoneBeforeTheDelayEndsLeavesNothingBehind) {
  window->touchDown(kOnButton);
  std::weak_ptr<Button> weakButton = button;
  window.reset();
  scroll.reset();
  button.reset();
  wait(1);  // the held-back touch is not delivered to a view that has gone
  EXPECT_TRUE(weakButton.expired());
  window = std::make_shared<Window>();
}

TEST_F(ScrollTouchTest, WithoutDelayedTouchesTheButtonHearsAtOnceAndStillLetsGoForAScroll) {
  scroll->setDelaysContentTouches(false);
  window->touchDown(kOnButton);
  EXPECT_TRUE(button->isHighlighted());
  window->touchMove({kOnButton.x, kOnButton.y - 50});
  window->touchUp({kOnButton.x, kOnButton.y - 50});
  EXPECT_EQ(log, "down cancel ");
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 250}));
}

// A scroll view whose button follows the finger itself: a drag that begins on the button stays
// the button's, and the content does not move.
class ButtonKeepingScrollView : public ScrollView {
 public:
  using ScrollView::ScrollView;
  bool touchesShouldCancelInContentView(const View& view) const override {
    return dynamic_cast<const Button*>(&view) == nullptr;
  }
};

TEST_F(ScrollTouchTest, AScrollViewCanLeaveADragWithTheControlItBeganOn) {
  auto keeping = std::make_shared<ButtonKeepingScrollView>(Rect(0, 0, 320, 300));
  keeping->setContentSize({320, 1000});
  keeping->setContentOffset({0, 200});
  scroll->removeFromSuperview();
  button->removeFromSuperview();
  window->addSubview(keeping);
  keeping->addSubview(button);
  window->touchDown(kOnButton);
  wait(0.3);
  window->touchMove({kOnButton.x, kOnButton.y - 30});
  window->touchMove({kOnButton.x, kOnButton.y - 80});
  EXPECT_FALSE(keeping->isDragging());
  EXPECT_EQ(keeping->contentOffset(), (Point{0, 200}));
  window->touchUp({kOnButton.x, kOnButton.y - 80});
  EXPECT_EQ(log, "down upIn ");  // within the button's slop, and never cancelled

  // Elsewhere in the same scroll view a drag still scrolls.
  log.clear();
  window->touchDown({280, 200});
  window->touchMove({280, 150});
  EXPECT_TRUE(keeping->isDragging());
  window->touchUp({280, 150});
  EXPECT_EQ(log, "");
}

// Rows of a table, which highlight from the table's own touch handling.
class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  int selected = 0;
  size_t numberOfRowsInSection(TableView&, size_t) override { return 50; }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath) override {
    auto cell = table.dequeueReusableCellWithIdentifier("Row");
    return cell ? cell : std::make_shared<TableViewCell>("Row");
  }
  void didSelectRowAtIndexPath(TableView&, IndexPath) override { ++selected; }
};

TEST_F(ScrollTouchTest, ARowHighlightsAfterTheDelayAndADragUnhighlightsItWithoutSelecting) {
  auto rows = std::make_shared<Rows>();
  auto table = std::make_shared<TableView>(Rect(0, 0, 320, 400));
  table->setDataSource(rows);
  table->setTableDelegate(rows);
  window->addSubview(table);
  window->layoutIfNeeded();
  auto cell = table->cellForRowAtIndexPath({0, 2});
  ASSERT_TRUE(cell);

  window->touchDown({100, 100});
  EXPECT_FALSE(cell->isHighlighted());
  wait(0.2);
  EXPECT_TRUE(cell->isHighlighted());
  window->touchMove({100, 60});
  EXPECT_FALSE(cell->isHighlighted());
  window->touchUp({100, 60});
  EXPECT_EQ(table->contentOffset(), (Point{0, 40}));
  EXPECT_EQ(rows->selected, 0);

  window->tap({100, 100});
  EXPECT_EQ(rows->selected, 1);
}

}  // namespace
}  // namespace ui
