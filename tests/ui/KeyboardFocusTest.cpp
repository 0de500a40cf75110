// The keyboard focus between controls: the order Tab and Shift+Tab walk (what is shown, enabled,
// uncovered and inside its clipping views, rearranged by focus orders), the focus ring, Space and
// Return pressing the focused button or selecting the focused row, Escape letting go, the focus
// observers, and focused views scrolled into view.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/VirtualTimeTest.h"
#include "ui/Button.h"
#include "ui/FocusChain.h"
#include "ui/HeadlessHost.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace ui {
namespace {

// Gives each test a window with a host that feeds it keys, taps and text. Views are told apart by
// their accessibility labels, which focused() and walk() report, and the buttons made here add
// theirs to `pressed` when they fire.
struct KeyboardFocusTest : testsupport::VirtualTimeTest {
  std::shared_ptr<Window> window = std::make_shared<Window>();
  HeadlessHost host{window};

  std::shared_ptr<Button> button(const std::string& name, const Rect& frame,
                                 const std::shared_ptr<View>& parent = nullptr) {
    auto made = std::make_shared<Button>(frame);
    made->setAccessibilityLabel(name);
    // Keyboard presses arrive through the same event as a finished touch, so `pressed` records
    // both.
    made->addTarget([this, name](Control&, const Event*) { pressed.push_back(name); },
                    ControlEventTouchUpInside);
    (parent ? parent : std::static_pointer_cast<View>(window))->addSubview(made);
    return made;
  }
  std::string focused() const {
    auto view = window->firstResponder();
    return view ? view->accessibilityLabel() : "(none)";
  }
  // The names Tab reaches, `count` presses from where the focus is.
  std::vector<std::string> walk(int count, const char* chord = "Tab") {
    // The focus carries over between calls, so a second walk goes on from where the first one
    // stopped. The chord must be one that parses, since the result is used unchecked.
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      host.pressKey(*KeyChord::parse(chord));
      names.push_back(focused());
    }
    return names;
  }

  std::vector<std::string> pressed;
};

// Each view between the four expected stops has one reason to be passed over. Adding a view or
// moving a frame can change the walk, because covering and clipping are judged by position.
TEST_F(KeyboardFocusTest, TabWalksTheControlsAUserCouldReachInTreeOrder) {
  button("first", Rect(10, 10, 100, 40));
  auto field = std::make_shared<TextField>(Rect(10, 60, 200, 40));
  field->setAccessibilityLabel("field");
  window->addSubview(field);
  button("hidden", Rect(10, 110, 100, 40))->setHidden(true);
  button("disabled", Rect(10, 160, 100, 40))->setEnabled(false);
  button("faded", Rect(10, 210, 100, 40))->setAlpha(0);
  auto group = std::make_shared<View>(Rect(0, 250, 320, 100));
  // The button inside is itself enabled and visible; its parent refusing touches is what takes it
  // out of the walk.
  group->setUserInteractionEnabled(false);
  window->addSubview(group);
  button("untouchable", Rect(10, 10, 100, 40), group);
  button("covered", Rect(10, 360, 100, 40));
  // Added after the button, so it lies on top. It spans 350 to 410 and hides the button's 360 to
  // 400 completely.
  auto cover = std::make_shared<View>(Rect(0, 350, 320, 60));
  cover->setBackgroundColor(Color::white());
  window->addSubview(cover);
  // The clipping view is 50 high: the child at 5 to 45 is inside, while the one starting at 60 is
  // cut off entirely.
  auto clip = std::make_shared<View>(Rect(0, 420, 320, 50));
  clip->setClipsToBounds(true);
  window->addSubview(clip);
  button("clipped in", Rect(10, 5, 100, 40), clip);
  button("clipped out", Rect(10, 60, 100, 40), clip);
  button("off screen", Rect(400, 500, 100, 40));
  button("last", Rect(10, 480, 100, 40));
  // A label alone does not make a view a stop.
  auto plain = std::make_shared<View>(Rect(200, 480, 100, 40));
  plain->setAccessibilityLabel("plain");
  window->addSubview(plain);

  // Four stops and a fifth press that wraps round to the first. The backward walk then starts on
  // "first", so it wraps to "last" at once.
  EXPECT_EQ(walk(5), (std::vector<std::string>{"first", "field", "clipped in", "last", "first"}));
  EXPECT_EQ(walk(3, "shift+Tab"), (std::vector<std::string>{"last", "clipped in", "field"}));
}

TEST_F(KeyboardFocusTest, FocusOrdersRearrangeWholeGroups) {
  auto top = std::make_shared<View>(Rect(0, 0, 320, 200));
  auto bottom = std::make_shared<View>(Rect(0, 300, 320, 200));
  window->addSubview(top);
  window->addSubview(bottom);
  button("top 1", Rect(0, 0, 50, 40), top);
  button("top 2", Rect(60, 0, 50, 40), top);
  button("bottom 1", Rect(0, 0, 50, 40), bottom);
  auto early = button("bottom 2 first of all", Rect(60, 0, 50, 40), bottom);
  button("bottom 3", Rect(120, 0, 50, 40), bottom);
  // The orders put the whole bottom group before the top one, though it was added later. Inside it
  // the button with order 0 leads, and its siblings, which set no order, keep their tree order
  // behind it.
  bottom->setFocusOrder(1);
  top->setFocusOrder(2);
  early->setFocusOrder(0);
  EXPECT_EQ(walk(5), (std::vector<std::string>{"bottom 2 first of all", "bottom 1", "bottom 3",
                                               "top 1", "top 2"}));
}

TEST_F(KeyboardFocusTest, TheRingShowsOnTheFocusedControlUntilATouch) {
  auto a = button("a", Rect(10, 10, 100, 40));
  auto b = button("b", Rect(10, 60, 100, 40));
  EXPECT_FALSE(window->showsFocusRing());
  host.pressKey(KeyChord{Key::Tab});
  EXPECT_TRUE(a->showsFocusRing());
  host.pressKey(KeyChord{Key::Tab});
  EXPECT_FALSE(a->showsFocusRing());
  EXPECT_TRUE(b->showsFocusRing());
  // The ring is drawn: the button's edge turns blue.
  window->setBackgroundColor(Color::white());
  auto picture = window->snapshot();
  // The snapshot has two pixels to a point. The spot is point (11, 80), one point inside the left
  // edge of "b" and halfway down it. Point (11, 30), checked below, is the same spot on "a".
  uint32_t edge = picture->pixelAt(2 * 11, 2 * 80);
  EXPECT_LT((edge >> 16) & 0xFF, 80u) << std::hex << edge;
  EXPECT_EQ(edge & 0xFF, 0xFFu) << std::hex << edge;
  EXPECT_EQ(picture->pixelAt(2 * 11, 2 * 30), 0xFFFFFFFFu) << "none on the other button";
  // An empty place, so the touch itself hides the ring and no other control is involved.
  host.tap({300, 500});
  EXPECT_FALSE(b->showsFocusRing());
  EXPECT_EQ(focused(), "b") << "a touch hides the ring, the focus stays";
  host.pressKey(KeyChord{Key::Tab});
  EXPECT_TRUE(a->showsFocusRing());
}

TEST_F(KeyboardFocusTest, SpaceAndReturnPressTheFocusedButtonAndEscapeLetsGo) {
  button("a", Rect(10, 10, 100, 40));
  auto b = button("b", Rect(10, 60, 100, 40));
  host.pressKey(*KeyChord::parse("space"));  // nothing focused: nothing pressed
  host.pressKey(KeyChord{Key::Tab});
  host.pressKey(*KeyChord::parse("space"));
  host.pressKey(KeyChord{Key::Tab});
  host.pressKey(KeyChord{Key::Return});
  // The event is built by hand to set the repeat flag, as a key held down would.
  KeyEvent held = KeyChord{Key::Return}.press();
  held.repeat = true;
  window->handleKey(held);  // a held key presses once
  // Disabling the button does not take its focus away, as the later check shows, but Return no
  // longer presses it.
  b->setEnabled(false);
  host.pressKey(KeyChord{Key::Return});
  // Only the Space on "a" and the first Return on "b" count. The Space with nothing focused, the
  // repeat and the Return on the disabled button leave no entry.
  EXPECT_EQ(pressed, (std::vector<std::string>{"a", "b"}));
  b->setEnabled(true);
  ASSERT_EQ(focused(), "b");
  host.pressKey(KeyChord{Key::Escape});
  EXPECT_EQ(focused(), "(none)");
  EXPECT_FALSE(b->showsFocusRing());
}

TEST_F(KeyboardFocusTest, FocusObserversHearEveryChangeFromOnePlace) {
  auto a = button("a", Rect(10, 10, 100, 40));
  auto field = std::make_shared<TextField>(Rect(10, 60, 200, 40));
  field->setAccessibilityLabel("field");
  window->addSubview(field);
  std::vector<std::string> heard;
  // The observer gets the newly focused view, or null when the focus goes away.
  uint64_t id = window->addFocusObserver([&](const std::shared_ptr<View>& view) {
    heard.push_back(view ? view->accessibilityLabel() : "(none)");
  });
  host.pressKey(KeyChord{Key::Tab});
  host.tap({50, 80});  // a tap into the field
  host.pressKey(KeyChord{Key::Escape});
  field->becomeFirstResponder();
  // Removing the focused field counts as losing the focus and is reported like Escape.
  field->removeFromSuperview();
  window->removeFocusObserver(id);
  // Comes after the observer is removed, so "a" must not show up a second time in the list.
  a->becomeFirstResponder();
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "field", "(none)", "field", "(none)"}));
}

// A panel closed while one of its buttons has the focus takes the focus with it: keys and typing
// no longer go to a view outside the window, and typing starts editing where it would with
// nothing focused.
TEST_F(KeyboardFocusTest, ThePanelThatLeavesTheWindowTakesItsFocusedControlsFocusWithIt) {
  auto field = std::make_shared<TextField>(Rect(10, 400, 200, 40));
  window->addSubview(field);
  // Names the field that typing goes to when nothing has the focus; the last lines of the test
  // depend on it.
  window->setDefaultTextResponder(field);
  auto panel = std::make_shared<View>(Rect(0, 0, 320, 300));
  window->addSubview(panel);
  auto close = button("close", Rect(10, 10, 100, 40), panel);
  close->becomeFirstResponder();
  ASSERT_EQ(focused(), "close");
  std::vector<std::string> heard;
  // Added after the button took the focus, so the loss is the one change it can hear.
  window->addFocusObserver([&](const std::shared_ptr<View>& view) {
    heard.push_back(view ? view->accessibilityLabel() : "(none)");
  });
  // The parent is removed, not the focused button, so the window has to notice that the focus was
  // somewhere inside it.
  panel->removeFromSuperview();
  EXPECT_EQ(focused(), "(none)");
  EXPECT_EQ(heard, (std::vector<std::string>{"(none)"}));
  host.pressKey(KeyChord{Key::Return});
  EXPECT_TRUE(pressed.empty()) << "Return pressed the closed panel's button";
  host.type("abc");
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_EQ(field->text(), "abc");
}

TEST_F(KeyboardFocusTest, AControlInAScrollViewScrollsIntoViewWhenFocused) {
  auto scroll = std::make_shared<ScrollView>(Rect(0, 100, 320, 200));
  scroll->setContentSize({320, 1000});
  window->addSubview(scroll);
  for (int i = 0; i < 6; ++i) {
    button("row " + std::to_string(i), Rect(0, i * 80, 320, 80), scroll);
  }
  // Rows 0 and 1 show whole, row 2 in part: Tab reaches it and shows it whole.
  EXPECT_EQ(walk(3), (std::vector<std::string>{"row 0", "row 1", "row 2"}));
  // Row 2 spans 160 to 240 and the view is 200 high, so the smallest scroll that shows it whole is
  // 240 - 200 = 40.
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 40}));
  // Row 0 now shows in part: going back round to it shows it whole again.
  EXPECT_EQ(walk(1), (std::vector<std::string>{"row 0"}));
  // At offset 40 row 3, starting at 240, is just out of view and no stop, so Tab wraps to row 0,
  // whose top is cut off, and scrolls back to it.
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
}

// Serves as both data source and delegate of the table, and records each selected row in order, so
// that a test can tell which key selected what.
class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  size_t numberOfRowsInSection(TableView&, size_t) override { return 20; }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath path) override {
    // Makes a new cell on every call. It sets no height, and the offsets computed in the test
    // count on rows of 44 points.
    auto cell = std::make_shared<TableViewCell>();
    cell->setAccessibilityLabel("row " + std::to_string(path.row));
    return cell;
  }
  void didSelectRowAtIndexPath(TableView&, IndexPath path) override {
    selected.push_back(path.row);
  }
  std::vector<size_t> selected;
};

TEST_F(KeyboardFocusTest, TableRowsTakeTheFocusAndSpaceOrReturnSelectsThem) {
  auto rows = std::make_shared<Rows>();
  auto table = std::make_shared<TableView>(Rect(0, 0, 320, 100));
  table->setDataSource(rows);
  table->setTableDelegate(rows);
  window->addSubview(table);
  window->layoutIfNeeded();
  EXPECT_EQ(walk(3), (std::vector<std::string>{"row 0", "row 1", "row 2"}));
  host.pressKey(KeyChord{Key::Return});
  host.pressKey(*KeyChord::parse("shift+Tab"));
  host.pressKey(*KeyChord::parse("space"));
  // Return selected row 2, Shift+Tab went back one, and Space selected row 1. The table then
  // reports only the later row as selected.
  EXPECT_EQ(rows->selected, (std::vector<size_t>{2, 1}));
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
  // Tab walks on past the rows in view: the table brings each next row in, with the ring that
  // reaches over the row's edges.
  EXPECT_EQ(walk(4), (std::vector<std::string>{"row 2", "row 3", "row 4", "row 5"}));
  // The ring is measured in the cell's own coordinates, so a bottom beyond 44 means that it
  // reaches past the row.
  Rect ring = window->firstResponder()->focusRingRect();
  EXPECT_GT(ring.maxY(), 44);
  // Row 5 starts at 5 * 44 = 220. Its ring ends at 220 + maxY, and taking off the table's height
  // of 100 gives the offset that just shows it. A maxY of 47, for example, would give 167.
  EXPECT_EQ(table->contentOffset(), (Point{0, 5 * 44 + ring.maxY() - 100}));
  EXPECT_EQ(walk(1, "shift+Tab"), (std::vector<std::string>{"row 4"}));
  // Without selection the rows are no stops.
  table->setAllowsSelection(false);
  // Drops the focus first, so that "(none)" below means Tab found no stop and not that an old
  // focus was kept.
  window->firstResponder()->resignFirstResponder();
  EXPECT_EQ(walk(1), (std::vector<std::string>{"(none)"}));
}

TEST_F(KeyboardFocusTest, PageAndEndKeysScrollWhatHoldsTheFocusElseTheMiddleOfTheWindow) {
  auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 568));
  scroll->setContentSize({320, 3000});
  window->addSubview(scroll);
  host.pressKey(KeyChord{Key::PageDown});
  // Nothing has the focus yet, so the view in the middle of the window scrolls. A page is the
  // visible height less one line step, which keeps a strip of the old page in sight.
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 568 - ScrollView::kLineStep}));
  host.pressKey(KeyChord{Key::End});
  // The furthest offset is the content height less the visible height, 3000 - 568 = 2432.
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 3000 - 568}));
  host.pressKey(KeyChord{Key::PageUp});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 3000 - 568 - (568 - ScrollView::kLineStep)}));
  host.pressKey(KeyChord{Key::Home});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  // While a field is edited, Home and End are the field's.
  auto field = std::make_shared<TextField>(Rect(10, 10, 200, 40));
  scroll->addSubview(field);
  field->becomeFirstResponder();
  host.type("abc");
  host.pressKey(KeyChord{Key::End});
  // Had the scroll view taken End, the offset would now be 2432.
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
  host.pressKey(KeyChord{Key::Home});
  EXPECT_EQ(field->selectedRange(), (ByteRange{0, 0}));
}

}  // namespace
}  // namespace ui
