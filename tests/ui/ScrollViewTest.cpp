#include "ui/ScrollView.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/RunLoop.h"
#include "support/VirtualTimeTest.h"

namespace ui {
namespace {

class RecordingDelegate : public ScrollViewDelegate {
 public:
  void scrollViewDidScroll(ScrollView& scrollView) override {
    offsets.push_back(scrollView.contentOffset());
  }
  std::vector<Point> offsets;
};

struct ScrollFixture : testing::Test {
  std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect(0, 0, 100, 200));
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  void SetUp() override {
    scroll->setContentSize({400, 1000});
    scroll->setDelegate(delegate);
  }
};

TEST_F(ScrollFixture, DidScrollFiresOnlyWhenTheOffsetChanges) {
  scroll->setContentOffset({0, 50});
  scroll->setContentOffset({0, 50});
  scroll->setContentOffset({10, 60}, true);
  EXPECT_EQ(delegate->offsets, (std::vector<Point>{{0, 50}, {10, 60}}));
  EXPECT_EQ(scroll->contentOffset(), (Point{10, 60}));
  EXPECT_EQ(scroll->bounds(), Rect(10, 60, 100, 200));
}

TEST_F(ScrollFixture, WheelStaysInsideTheContent) {
  scroll->scrollBy(0, -30);
  EXPECT_TRUE(delegate->offsets.empty());
  scroll->scrollBy(1000, 5000);
  EXPECT_EQ(scroll->contentOffset(), (Point{300, 800}));
  EXPECT_EQ(scroll->maximumContentOffset(), (Point{300, 800}));
  scroll->setScrollEnabled(false);
  scroll->scrollBy(-10, -10);
  EXPECT_EQ(scroll->contentOffset(), (Point{300, 800}));
}

TEST_F(ScrollFixture, ContentSmallerThanTheBoundsCannotScroll) {
  scroll->setContentSize({50, 50});
  scroll->scrollBy(10, 10);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
}

TEST_F(ScrollFixture, SubviewsMoveWithTheOffset) {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
  root->addSubview(scroll);
  auto child = std::make_shared<View>(Rect(0, 300, 10, 10));
  scroll->addSubview(child);
  scroll->setContentOffset({0, 250});
  EXPECT_EQ(child->convertPointToView({0, 0}, scroll.get()), (Point{0, 300}));
  EXPECT_EQ(child->convertPointToView({0, 0}, root.get()).y, 50);
}

// Drags the content by `dy` points (finger moving up for a positive value) and lifts off.
void drag(ScrollView& scroll, double dx, double dy) {
  auto touch = std::make_shared<Touch>(nullptr, Point{50, 100}, 0);
  TouchSet set{touch};
  scroll.touchesBegan(set, nullptr);
  touch->moveTo({50 - dx, 100 - dy}, 0.1);
  scroll.touchesMoved(set, nullptr);
  scroll.touchesEnded(set, nullptr);
}

TEST_F(ScrollFixture, DragMovesTheContentAndSettlesInside) {
  drag(*scroll, 0, 120);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 120}));
  drag(*scroll, 0, -400);  // past the top: bounces back to 0
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  EXPECT_FALSE(scroll->isDragging());
}

TEST_F(ScrollFixture, WithoutBounceTheContentNeverLeavesItsRange) {
  scroll->setBounces(false);
  drag(*scroll, 0, -50);
  for (Point p : delegate->offsets) EXPECT_GE(p.y, 0);
  EXPECT_TRUE(delegate->offsets.empty());
}

TEST_F(ScrollFixture, PagingEndsOnAWholePage) {
  scroll->setPagingEnabled(true);
  drag(*scroll, 60, 0);  // more than half a page to the right
  EXPECT_EQ(scroll->contentOffset(), (Point{100, 0}));
  drag(*scroll, 30, 0);  // less than half: back
  EXPECT_EQ(scroll->contentOffset(), (Point{100, 0}));
}

// A paging view turned by the wheel ends every gesture on a whole page: one page on in the
// gesture's direction however many steps it had, or back where it began for a step too small.
// Steps kWheelGestureEnd apart are separate gestures.
class WheelPagingTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    scroll->setContentSize({400, 200});  // four pages of 100
    scroll->setPagingEnabled(true);
  }
  void TearDown() override {
    platform::RunLoop::main().runFor(1);
    VirtualTimeTest::TearDown();
  }
  // One gesture of `steps` wheel steps of `dx`, each a 50th of a second after the last, then
  // the wait until it has settled.
  void gesture(int steps, double dx) {
    for (int i = 0; i < steps; ++i) {
      scroll->scrollBy(dx, 0);
      platform::RunLoop::main().runFor(0.02);
    }
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !scroll->isInWheelGesture(); },
                                                   ScrollView::kWheelGestureEnd * 2));
  }

  std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect(0, 0, 100, 200));
};

TEST_F(WheelPagingTest, EachGestureEndsOnAWholePage) {
  struct Case {
    const char* name;
    double startX;
    int steps;
    double dx;
    double endX;
  };
  const Case cases[] = {
      {"one wheel notch on", 0, 1, 40, 100},
      {"a long swipe on turns one page", 100, 30, 12, 200},
      {"a small step falls back", 100, 1, 6, 100},
      {"a notch back", 200, 1, -40, 100},
      {"back from the first page stays", 0, 3, -40, 0},
      {"on from the last page stays", 300, 3, 40, 300},
      {"from between two pages", 130, 1, 40, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scroll->setContentOffset({c.startX, 0});
    gesture(c.steps, c.dx);
    EXPECT_EQ(scroll->contentOffset(), (Point{c.endX, 0}));
  }
}

TEST_F(WheelPagingTest, TheContentFollowsTheWheelAtMostOnePageAndStepsNothingUnused) {
  scroll->scrollBy(30, 0);
  EXPECT_EQ(scroll->contentOffset(), (Point{30, 0}));
  for (int i = 0; i < 10; ++i) scroll->scrollBy(30, 0);
  EXPECT_EQ(scroll->contentOffset(), (Point{100, 0}));
  EXPECT_TRUE(scroll->isInWheelGesture());
  platform::RunLoop::main().runFor(ScrollView::kWheelGestureEnd * 2);
  EXPECT_FALSE(scroll->isInWheelGesture());
  EXPECT_EQ(scroll->contentOffset(), (Point{100, 0}));

  // A vertical step on a view one page tall moves nothing and starts no gesture.
  scroll->scrollBy(0, 40);
  EXPECT_FALSE(scroll->isInWheelGesture());
  // Two gestures, one after the other, turn two pages.
  gesture(2, 40);
  gesture(2, 40);
  EXPECT_EQ(scroll->contentOffset(), (Point{300, 0}));
}

}  // namespace
}  // namespace ui
