#include "ui/ScrollView.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace ui
