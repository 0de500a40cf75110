/*
 * Checks the view tree from geometry up to drawing: how frames, bounds and centers depend on each
 * other, how subviews are ordered, owned, resized and laid out, and how points are converted
 * between views. On top of that, a window sends touches and keys into the tree and renders it to
 * an image whose pixels are compared. Parents own their children through shared pointers, while
 * the link back to the parent is weak. Layout is lazy: a change of size only marks a view, and
 * layoutIfNeeded does the work.
 */
#include "ui/View.h"

#include <gtest/gtest.h>

#include "ui/TapGestureRecognizer.h"
#include "ui/Window.h"

namespace ui {
namespace {

// Views are made as shared pointers because a parent shares ownership of its subviews. Tests where
// geometry plays no part pass an empty Rect.
std::shared_ptr<View> makeView(Rect frame) { return std::make_shared<View>(frame); }

TEST(ViewTest, FrameBoundsAndCenterStayConsistent) {
  auto v = makeView(Rect(10, 20, 100, 50));
  // The center lies in the superview's coordinates: 10 + 100 / 2 = 60 and 20 + 50 / 2 = 45.
  EXPECT_EQ(v->center(), (Point{60, 45}));
  EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
  v->setCenter({0, 0});
  EXPECT_EQ(v->frame(), Rect(-50, -25, 100, 50));
  // A new bounds size grows or shrinks the view around its center, which stays at (0, 0), so the
  // frame starts at (-10, -5). The bounds origin of (5, 5) shifts only the content and leaves the
  // frame alone.
  v->setBounds(Rect(5, 5, 20, 10));
  EXPECT_EQ(v->frame(), Rect(-10, -5, 20, 10));
}

TEST(ViewTest, SubviewOrderAndMoves) {
  auto parent = makeView(Rect(0, 0, 100, 100));
  auto a = makeView(Rect()), b = makeView(Rect()), c = makeView(Rect());
  parent->addSubview(a);
  parent->addSubview(b);
  // Index 0 is the bottom of the stack, drawn first and hit last.
  parent->insertSubview(c, 0);
  EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
  // A view that is already a subview is moved, not added twice: b leaves the end and lands just
  // before a.
  parent->insertSubviewBelow(b, a.get());
  EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{c, b, a}));
  // An index past the end is held to the end, so 99 means the top.
  parent->insertSubview(a, 99);
  EXPECT_EQ(parent->subviews().back(), a);
  parent->bringSubviewToFront(c.get());
  EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{b, a, c}));
  parent->addSubview(a);  // re-adding moves it to the top, without duplicates
  EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{b, c, a}));

  auto other = makeView(Rect());
  // A view has one superview at a time, so adding it elsewhere takes it out of the old parent
  // first.
  other->addSubview(a);
  EXPECT_EQ(parent->subviews().size(), 2u);
  EXPECT_EQ(a->superview(), other);
  a->removeFromSuperview();
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_TRUE(other->subviews().empty());
}

TEST(ViewTest, CyclesAreRefusedAndSuperviewIsWeak) {
  auto parent = makeView(Rect());
  auto child = makeView(Rect());
  parent->addSubview(child);
  // Adding an ancestor, or the view itself, is ignored without an error. Accepting it would make
  // shared pointers own each other in a ring, and walks up or down the tree would not end.
  child->addSubview(parent);
  parent->addSubview(parent);
  EXPECT_EQ(parent->superview(), nullptr);
  EXPECT_TRUE(child->subviews().empty());
  std::weak_ptr<View> weakParent = parent;
  // The child outlives its parent here. It does not keep the parent alive, and its superview then
  // reads as null and not as a dangling pointer.
  parent.reset();
  EXPECT_TRUE(weakParent.expired());
  EXPECT_EQ(child->superview(), nullptr);
}

TEST(ViewTest, ViewWithTagSearchesDepthFirstIncludingSelf) {
  auto root = makeView(Rect());
  auto a = makeView(Rect()), b = makeView(Rect()), deep = makeView(Rect());
  root->addSubview(a);
  root->addSubview(b);
  a->addSubview(deep);
  deep->setTag(7);
  b->setTag(7);
  root->setTag(1);
  // Both deep and b carry tag 7. All of a's subtree is searched before b, so the deeper view wins
  // over the shallower one.
  EXPECT_EQ(root->viewWithTag(7), deep);
  EXPECT_EQ(root->viewWithTag(1), root);
  EXPECT_EQ(root->viewWithTag(99), nullptr);
}

// A child at (10, 20, 30, 40) in a parent of 100 x 100 that grows to 200 x 300.
TEST(ViewTest, AutoresizingSpreadsTheChangeOverFlexibleParts) {
  // Across, the child has margins of 10 and 60 around a width of 30, and the parent gains 100.
  // Down, it has 20 and 40 around a height of 40, and the parent gains 200. Each axis is shared
  // out on its own, among its flexible parts in proportion to their old sizes. With all three
  // flexible across, they total 100 and share 100, so 10 becomes 20 and 30 becomes 60.
  struct Case {
    unsigned mask;
    Rect expected;
  } cases[] = {
      {AutoresizingNone, Rect(10, 20, 30, 40)},
      {FlexibleWidth, Rect(10, 20, 130, 40)},
      {FlexibleLeftMargin, Rect(110, 20, 30, 40)},
      {FlexibleRightMargin, Rect(10, 20, 30, 40)},
      {FlexibleHeight | FlexibleTopMargin,
       Rect(10, 20 + 200 * 20.0 / 60, 30, 40 + 200 * 40.0 / 60)},
      // Left margin 10 and right margin 60 share 100 points in proportion.
      {FlexibleLeftMargin | FlexibleRightMargin, Rect(10 + 100 * 10.0 / 70, 20, 30, 40)},
      {FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin, Rect(20, 20, 60, 40)},
      {FlexibleBottomMargin | FlexibleWidth, Rect(10, 20, 130, 40)},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh pair, since resizing changes the frames for good.
    auto parent = makeView(Rect(0, 0, 100, 100));
    auto child = makeView(Rect(10, 20, 30, 40));
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setFrame(Rect(0, 0, 200, 300));
    Rect f = child->frame();
    // Shares such as 100 * 10 / 70 are not exact in binary, hence the tolerance.
    EXPECT_NEAR(f.x(), c.expected.x(), 1e-9) << c.mask;
    EXPECT_NEAR(f.y(), c.expected.y(), 1e-9) << c.mask;
    EXPECT_NEAR(f.width(), c.expected.width(), 1e-9) << c.mask;
    EXPECT_NEAR(f.height(), c.expected.height(), 1e-9) << c.mask;
  }
}

TEST(ViewTest, AutoresizingShrinksAndCanBeTurnedOff) {
  auto parent = makeView(Rect(0, 0, 320, 480));
  auto bar = makeView(Rect(0, 436, 320, 44));
  bar->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
  parent->addSubview(bar);
  parent->setFrame(Rect(0, 0, 320, 568));
  // The top margin takes all of the extra 88 points, 436 + 88 = 524, which keeps the bar at the
  // bottom edge with its height unchanged.
  EXPECT_EQ(bar->frame(), Rect(0, 524, 320, 44));
  parent->setAutoresizesSubviews(false);
  parent->setFrame(Rect(0, 0, 300, 100));
  // With autoresizing off, the bar keeps its frame even though it now lies outside the smaller
  // parent.
  EXPECT_EQ(bar->frame(), Rect(0, 524, 320, 44));
}

TEST(ViewTest, NestedAutoresizingFollowsDown) {
  auto root = makeView(Rect(0, 0, 100, 100));
  auto mid = makeView(Rect(0, 0, 100, 100));
  auto leaf = makeView(Rect(0, 0, 100, 10));
  mid->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  leaf->setAutoresizingMask(FlexibleWidth);
  root->addSubview(mid);
  mid->addSubview(leaf);
  // Setting the bounds resizes subviews just as setting the frame does. The middle view narrows to
  // 50, and that change in turn narrows the leaf.
  root->setBounds(Rect(0, 0, 50, 100));
  EXPECT_EQ(leaf->frame(), Rect(0, 0, 50, 10));
}

// Counts its layout passes and sizes its first subview to half its own width, so a test can see
// both how often layout ran and which size it used.
class CountingView : public View {
 public:
  using View::View;
  void layoutSubviews() override {
    ++layouts;
    // Setting a child's frame from here must not mark this view for layout again, or the second
    // layoutIfNeeded in the test below would count another pass.
    if (!subviews().empty()) subviews()[0]->setFrame(Rect(0, 0, bounds().width() / 2, 5));
  }
  int layouts = 0;
};

TEST(ViewTest, LayoutRunsOnceWhenAskedAndAfterResizes) {
  auto v = std::make_shared<CountingView>(Rect(0, 0, 100, 100));
  auto child = makeView(Rect());
  v->addSubview(child);
  v->layoutIfNeeded();
  // The first call cleared the mark, so this one does nothing.
  v->layoutIfNeeded();
  EXPECT_EQ(v->layouts, 1);
  EXPECT_EQ(child->frame(), Rect(0, 0, 50, 5));
  v->setFrame(Rect(0, 0, 100, 100));  // same size: no layout
  v->layoutIfNeeded();
  EXPECT_EQ(v->layouts, 1);
  v->setFrame(Rect(0, 0, 60, 100));
  v->layoutIfNeeded();
  EXPECT_EQ(v->layouts, 2);
  EXPECT_EQ(child->frame(), Rect(0, 0, 30, 5));
  // Asks for a pass without any change of size; the count rises only when layoutIfNeeded follows.
  v->setNeedsLayout();
  v->layoutIfNeeded();
  EXPECT_EQ(v->layouts, 3);
}

TEST(ViewTest, ConvertsPointsThroughBoundsOrigins) {
  auto root = makeView(Rect(0, 0, 320, 568));
  auto scroller = makeView(Rect(0, 64, 320, 400));
  scroller->setBounds(Rect(0, 100, 320, 400));  // scrolled down by 100
  auto cell = makeView(Rect(8, 150, 304, 44));
  root->addSubview(scroller);
  scroller->addSubview(cell);
  // Going up, each step takes off the superview's bounds origin and adds its frame origin. The
  // cell's corner is (8, 150) in the scroller's content, and 150 - 100 + 64 = 114 in the root.
  EXPECT_EQ(cell->convertPointToView({0, 0}, root.get()), (Point{8, 114}));
  EXPECT_EQ(root->convertPointToView({8, 114}, cell.get()), (Point{0, 0}));
  // The scroller's own coordinates already include its scrolling, so only the cell's origin is
  // taken off: 10 - 8 = 2 and 10 - 150 = -140.
  EXPECT_EQ(cell->convertPointFromView({10, 10}, scroller.get()), (Point{2, -140}));
  // With no target view the conversion runs to the top of the tree. The root sits at the origin,
  // so the result equals its coordinates: 1 + 8 = 9 and 1 + 150 - 100 + 64 = 115.
  EXPECT_EQ(cell->convertRectToView(Rect(1, 1, 5, 5), nullptr), Rect(9, 115, 5, 5));
}

TEST(ViewTest, HitTestingFollowsTheRules) {
  auto root = makeView(Rect(0, 0, 100, 100));
  auto back = makeView(Rect(0, 0, 100, 100));
  auto front = makeView(Rect(0, 0, 50, 50));
  auto outside = makeView(Rect(120, 0, 10, 10));  // outside its superview: never hit
  root->addSubview(back);
  root->addSubview(front);
  back->addSubview(outside);
  // Both subviews contain this point; the later one lies on top and is asked first.
  EXPECT_EQ(root->hitTest({10, 10}, nullptr), front);
  EXPECT_EQ(root->hitTest({60, 60}, nullptr), back);
  EXPECT_EQ(root->hitTest({125, 5}, nullptr), nullptr);
  EXPECT_EQ(root->hitTest({-1, 5}, nullptr), nullptr);

  front->setHidden(true);
  EXPECT_EQ(root->hitTest({10, 10}, nullptr), back);
  front->setHidden(false);
  // A view that is almost transparent is passed over like a hidden one. The limit lies between
  // 0.005 and 0.02, and the views beneath get the touch.
  front->setAlpha(0.005);
  EXPECT_EQ(root->hitTest({10, 10}, nullptr), back);
  front->setAlpha(0.02);
  EXPECT_EQ(root->hitTest({10, 10}, nullptr), front);
  front->setUserInteractionEnabled(false);
  EXPECT_EQ(root->hitTest({10, 10}, nullptr), back);
  back->setUserInteractionEnabled(false);
  // With both subviews out of play the root answers for itself, since the point is inside it.
  EXPECT_EQ(root->hitTest({10, 10}, nullptr), root);
}

// Logs the touch calls it receives. The overrides do not call the base class, so a touch that
// reaches this view stops here and rises no further.
class RecordingView : public View {
 public:
  using View::View;
  void touchesBegan(const TouchSet& t, const Event* e) override {
    log += "began ";
    (void)t, (void)e;
  }
  void touchesMoved(const TouchSet& t, const Event* e) override {
    log += "moved ";
    (void)t, (void)e;
  }
  void touchesEnded(const TouchSet& t, const Event* e) override {
    log += "ended ";
    // Kept in this view's coordinates, which can lie outside its bounds when the finger has moved
    // away.
    last = t[0]->locationInView(this);
    (void)e;
  }
  void touchesCancelled(const TouchSet& t, const Event* e) override {
    log += "cancelled ";
    (void)t, (void)e;
  }
  std::string log;
  Point last;
};

TEST(ViewTest, TouchesGoToTheHitViewAndUnhandledOnesRiseToTheSuperview) {
  auto window = std::make_shared<Window>();
  auto target = std::make_shared<RecordingView>(Rect(10, 10, 100, 100));
  auto plain = makeView(Rect(10, 10, 20, 20));
  window->addSubview(target);
  target->addSubview(plain);
  window->touchDown({50, 50});
  window->touchMove({200, 200});  // leaving the view keeps the touch with it
  window->touchUp({200, 200});
  EXPECT_EQ(target->log, "began moved ended ");
  // The window point (200, 200) less the view's origin of (10, 10).
  EXPECT_EQ(target->last, (Point{190, 190}));
  target->log.clear();
  window->tap({25, 25});  // lands on `plain`, which passes it up
  EXPECT_EQ(target->log, "began ended ");
}

TEST(ViewTest, DeepestTapRecognizerWinsAndCancelsTheTouch) {
  auto window = std::make_shared<Window>();
  auto outer = std::make_shared<RecordingView>(Rect(0, 0, 300, 300));
  auto inner = std::make_shared<RecordingView>(Rect(10, 10, 100, 100));
  window->addSubview(outer);
  outer->addSubview(inner);
  std::string fired;
  outer->addGestureRecognizer(
      std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { fired += "outer "; }));
  // Both views have a recognizer and both contain the tap at (20, 20); the one on the deeper view
  // is chosen and the outer one stays silent.
  auto innerTap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& r) {
    fired += "inner ";
    EXPECT_EQ(r.locationInView(inner.get()), (Point{10, 10}));
  });
  inner->addGestureRecognizer(innerTap);
  window->tap({20, 20});
  EXPECT_EQ(fired, "inner ");
  // The touch is delivered as it goes down, before anyone knows it is a tap. Once the recognizer
  // fires, the view gets a cancel in place of the end, so it must not act on the touch.
  EXPECT_EQ(inner->log, "began cancelled ");

  fired.clear();
  // A disabled recognizer is skipped, and the search goes on to the superview even though the
  // touch itself still lands on the inner view.
  innerTap->setEnabled(false);
  window->tap({20, 20});
  EXPECT_EQ(fired, "outer ");

  fired.clear();
  // This point is outside the inner view, so the outer one gets the touch directly. The move of 30
  // points rules out a tap, and the view then sees a normal end.
  window->touchDown({200, 200});
  window->touchUp({200, 230});  // moved too far: no tap
  EXPECT_EQ(fired, "");
  // The log holds this touch alone: in both earlier taps the inner view took the calls and passed
  // nothing up.
  EXPECT_EQ(outer->log, "began ended ");
}

TEST(ViewTest, FirstResponderReceivesKeys) {
  // A minimal text input: it accepts focus and edits a string with the keys that the window
  // forwards.
  class Field : public View {
   public:
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
    void insertText(const std::string& t) override { text += t; }
    // Needs text to be non-empty, as pop_back on an empty string is undefined; the test presses
    // backspace once after three letters.
    void deleteBackward() override { text.pop_back(); }
    std::string text;
  };
  auto window = std::make_shared<Window>();
  auto field = std::make_shared<Field>(Rect(0, 0, 100, 30));
  auto plain = makeView(Rect());
  EXPECT_FALSE(field->becomeFirstResponder());  // not in a window
  window->addSubview(field);
  window->addSubview(plain);
  // Being in a window is not enough: a plain view does not accept focus.
  EXPECT_FALSE(plain->becomeFirstResponder());
  EXPECT_TRUE(field->becomeFirstResponder());
  window->typeText("hey");
  window->pressBackspace();
  // Return arrives through insertText as a newline, so "hey" becomes "he" and then "he\n".
  window->pressReturn();
  EXPECT_EQ(field->text, "he\n");
  // Leaving the window gives up the focus, and keys typed afterwards go nowhere.
  field->removeFromSuperview();
  EXPECT_EQ(window->firstResponder(), nullptr);
  window->typeText("lost");
  EXPECT_EQ(field->text, "he\n");
}

TEST(ViewTest, DrawingHonoursBackgroundAlphaHiddenAndClipping) {
  // At scale 1 a pixel is a point, so the coordinates below can be read straight from the frames.
  auto window = std::make_shared<Window>(Size{20, 20}, 1);
  window->setBackgroundColor(Color::white());
  auto red = makeView(Rect(0, 0, 10, 10));
  red->setBackgroundColor(Color::rgba(1, 0, 0));
  // Covers 5 to 25 on both axes in red's coordinates, so (7, 7) is inside both views and (12, 12)
  // only in this one.
  auto overflow = makeView(Rect(5, 5, 20, 20));
  overflow->setBackgroundColor(Color::rgba(0, 0, 1));
  red->addSubview(overflow);
  window->addSubview(red);

  auto image = window->snapshot();
  EXPECT_EQ(image->pixelAt(1, 1), 0xFFFF0000u);
  EXPECT_EQ(image->pixelAt(12, 12), 0xFF0000FFu);  // not clipped by default
  red->setClipsToBounds(true);
  image = window->snapshot();
  EXPECT_EQ(image->pixelAt(12, 12), 0xFFFFFFFFu);
  EXPECT_EQ(image->pixelAt(7, 7), 0xFF0000FFu);
  red->setAlpha(0.5);
  image = window->snapshot();
  // Shifting by 8 picks the green channel: red has none and white has 255, so half of each gives
  // about 128.
  EXPECT_NEAR(static_cast<int>((image->pixelAt(1, 1) >> 8) & 0xFF), 128, 2);  // half red on white
  red->setHidden(true);
  EXPECT_TRUE(window->needsRedraw());
  // Taking a snapshot draws the pending change and clears the redraw mark.
  image = window->snapshot();
  EXPECT_FALSE(window->needsRedraw());
  EXPECT_EQ(image->pixelAt(1, 1), 0xFFFFFFFFu);
}

TEST(ViewTest, WindowIsTheScreenAtAScale) {
  auto window = std::make_shared<Window>();
  // Without arguments a window is 320 by 568 points at scale 2, so its image has 640 by 1136
  // pixels while size() still gives points.
  EXPECT_EQ(window->bounds().size, (Size{320, 568}));
  auto image = window->snapshot();
  EXPECT_EQ(image->pixelWidth(), 640);
  EXPECT_EQ(image->pixelHeight(), 1136);
  EXPECT_EQ(image->size(), (Size{320, 568}));
  auto v = makeView(Rect());
  EXPECT_EQ(v->window(), nullptr);
  window->addSubview(v);
  EXPECT_EQ(v->window(), window.get());
}

}  // namespace
}  // namespace ui
