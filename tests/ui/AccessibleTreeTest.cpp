/*
 * Checks the tree of nodes that assistive technology reads from a window, and the AT-SPI numbers
 * its roles and states turn into. The first tests need no window: they cover roles, state bits and
 * the sorting of frames into reading order. The rest share a fixture screen, change its views,
 * bring the tree up to date and compare the nodes or the events a recording listener wrote down. A
 * change to a view shows in the nodes only after update() or refresh(), so the tests call one of
 * them before they look. The last two tests feed changes through a global observer, which they
 * must clear before the fixture goes away.
 */
#include "ui/AccessibleTree.h"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/RunLoop.h"
#include "ui/AccessibilityChanges.h"
#include "ui/AtSpiRoles.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/ModalOverlayView.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace ui {
namespace {

// A plain view with nothing but traits, so the role it reads as can come only from them.
std::shared_ptr<View> withTraits(uint64_t traits) {
  auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
  view->setAccessibilityTraits(traits);
  return view;
}

// Each kind of view reads as its role, and each role as AT-SPI's number for it.
TEST(AccessibleRoleTableTest, ViewsReadAsTheirAtSpiRoles) {
  // A plain view has no role of its own; this one is given its role outright, unlike the views
  // that get theirs from a class or traits.
  auto alertPanel = std::make_shared<View>();
  alertPanel->setAccessibilityRole(AccessibilityRole::Alert);
  struct Case {
    const char* name;
    std::shared_ptr<View> view;
    AccessibilityRole role;
    uint32_t atspi;
  } cases[] = {
      {"button", Button::buttonWithType(ButtonType::Custom), AccessibilityRole::PushButton,
       ATSPI_ROLE_PUSH_BUTTON},
      {"switch", withTraits(AccessibilityTraitButton | AccessibilityTraitToggleButton),
       AccessibilityRole::ToggleButton, ATSPI_ROLE_TOGGLE_BUTTON},
      {"link", withTraits(AccessibilityTraitButton | AccessibilityTraitLink),
       AccessibilityRole::Link, ATSPI_ROLE_LINK},
      {"label", std::make_shared<Label>(), AccessibilityRole::Label, ATSPI_ROLE_LABEL},
      {"static text", withTraits(AccessibilityTraitStaticText), AccessibilityRole::Label,
       ATSPI_ROLE_LABEL},
      {"header", withTraits(AccessibilityTraitHeader), AccessibilityRole::Heading,
       ATSPI_ROLE_HEADING},
      {"image", withTraits(AccessibilityTraitImage), AccessibilityRole::Image, ATSPI_ROLE_IMAGE},
      {"text field", std::make_shared<TextField>(), AccessibilityRole::TextEntry, ATSPI_ROLE_ENTRY},
      {"search field trait", withTraits(AccessibilityTraitSearchField),
       AccessibilityRole::TextEntry, ATSPI_ROLE_ENTRY},
      {"table", std::make_shared<TableView>(), AccessibilityRole::Table, ATSPI_ROLE_TABLE},
      {"table cell", std::make_shared<TableViewCell>(), AccessibilityRole::TableCell,
       ATSPI_ROLE_TABLE_CELL},
      {"scroll view", std::make_shared<ScrollView>(), AccessibilityRole::ScrollPane,
       ATSPI_ROLE_SCROLL_PANE},
      {"window", std::make_shared<Window>(), AccessibilityRole::Frame, ATSPI_ROLE_FRAME},
      {"alert panel", alertPanel, AccessibilityRole::Alert, ATSPI_ROLE_ALERT},
      {"plain view", std::make_shared<View>(), AccessibilityRole::None, ATSPI_ROLE_LABEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.view->accessibilityRole(), c.role);
    // The number is looked up from the expected role, not from the view's, so a wrong role on the
    // view does not also fail this line. A view without a role still needs a number and gets the
    // label's.
    EXPECT_EQ(AtSpiRoles::role(c.role), c.atspi);
  }
  // No view in the table reads as these two, so their numbers are checked directly.
  EXPECT_EQ(AtSpiRoles::role(AccessibilityRole::PageTabList), uint32_t(ATSPI_ROLE_PAGE_TAB_LIST));
  EXPECT_EQ(AtSpiRoles::applicationRole(), uint32_t(ATSPI_ROLE_APPLICATION));
}

TEST(AccessibleRoleTableTest, StatesFillAtSpisTwoWords) {
  // AT-SPI spreads its states over two 32-bit words: state 40, say, would be bit 8 of word 1.
  auto has = [](const std::array<uint32_t, 2>& words, AtspiStateType state) {
    return (words[state / 32] >> (state % 32)) & 1u;
  };
  auto words = AtSpiRoles::states(AccessibleTree::Enabled | AccessibleTree::Focused |
                                  AccessibleTree::Visible | AccessibleTree::Checked);
  // Four flags go in and five states come out, because Enabled sets both ENABLED and SENSITIVE.
  for (AtspiStateType on : {ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE, ATSPI_STATE_FOCUSED,
                            ATSPI_STATE_VISIBLE, ATSPI_STATE_CHECKED}) {
    EXPECT_TRUE(has(words, on)) << on;
  }
  // SHOWING must stay off although Visible was given: the two are separate flags.
  for (AtspiStateType off : {ATSPI_STATE_SHOWING, ATSPI_STATE_SELECTED, ATSPI_STATE_EDITABLE}) {
    EXPECT_FALSE(has(words, off)) << off;
  }
  // One flag can need several event names. Enabled gives two, in this order, to match the two
  // states it sets.
  EXPECT_EQ(AtSpiRoles::stateEventNames(AccessibleTree::Enabled),
            (std::vector<std::string>{"enabled", "sensitive"}));
  EXPECT_EQ(AtSpiRoles::stateEventNames(AccessibleTree::SingleLine),
            std::vector<std::string>{"single-line"});
}

// The result holds indices into the given frames, not the frames themselves. In the last case the
// frame at x 100 spans y 0 to 20, so its middle is 10. The frame with its top at 9 joins that line
// and comes first at x 0, while the one with its top at 10 starts the next line: 2, 0, 1.
TEST(AccessibleReadingOrderTest, LinesFromTheTopAndLeftToRightWithinALine) {
  struct Case {
    const char* name;
    std::vector<Rect> frames;
    std::vector<size_t> order;
  } cases[] = {
      {"nothing", {}, {}},
      {"one column, given bottom up",
       {{0, 200, 50, 20}, {0, 100, 50, 20}, {0, 0, 50, 20}},
       {2, 1, 0}},
      {"one line, given right to left", {{80, 3, 236, 45}, {6, 3, 74, 45}}, {1, 0}},
      {"a line's items need not share their top",
       {{200, 12, 30, 20}, {0, 0, 40, 44}, {100, 6, 30, 30}},
       {1, 2, 0}},
      {"below the line's middle starts the next line",
       {{100, 0, 50, 20}, {0, 10, 50, 20}, {0, 9, 50, 20}},
       {2, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AccessibleTree::readingOrder(c.frames), c.order);
  }
}

// Writes down what a tree tells, one line each.
struct Recorder : AccessibleTree::Listener {
  std::vector<std::string> events;
  // The index is the child's place among its parent's children. A child without a name leaves two
  // spaces in a row, as in "add  at 2 of ...".
  void childAdded(const AccessibleTree::Node& parent, size_t index,
                  const AccessibleTree::Node& child) override {
    events.push_back("add " + child.name + " at " + std::to_string(index) + " of " +
                     std::to_string(parent.id));
  }
  void childRemoved(const AccessibleTree::Node& parent, size_t index, int) override {
    events.push_back("remove " + std::to_string(index) + " of " + std::to_string(parent.id));
  }
  void nameChanged(const AccessibleTree::Node& node) override {
    events.push_back("name " + node.name);
  }
  void descriptionChanged(const AccessibleTree::Node& node) override {
    events.push_back("description " + node.description);
  }
  void textChanged(const AccessibleTree::Node& node, const std::string& before) override {
    events.push_back("text " + before + " -> " + node.text);
  }
  void caretMoved(const AccessibleTree::Node& node) override {
    events.push_back("caret " + std::to_string(node.caret));
  }
  // The state is written as its number, so expected lines are built from the same enum values.
  void stateChanged(const AccessibleTree::Node&, AccessibleTree::State state, bool on) override {
    events.push_back("state " + std::to_string(state) + (on ? " on" : " off"));
  }
};

// A screen of the kinds the application shows:
//   window
//     bar (plain view)          : about button "About" (right), speaker switch (left)
//     list (scroll view, y 44)  : rows "Second" below "First" (added in reverse), scrolled by 0
//     toolbar (plain, bottom)   : query field (added first), record "Ask" with its hint, a hidden
//                                 stop button, and a label that is not an accessibility element
class AccessibleTreeTest : public testing::Test {
 protected:
  // Views are added out of reading order on purpose: `about` before `speaker`, `second` before
  // `first`, `field` before `record`. A tree that merely kept the subview order would fail the
  // tests.
  void SetUp() override {
    about->setAccessibilityLabel("About");
    about->setFrame(Rect(280, 0, 33, 44));
    speaker->setFrame(Rect(0, 0, 33, 44));
    speaker->setAccessibilityTraits(AccessibilityTraitButton | AccessibilityTraitToggleButton);
    auto bar = std::make_shared<View>(Rect(0, 0, 320, 44));
    bar->addSubview(about);
    bar->addSubview(speaker);
    window->addSubview(bar);

    // The content is taller than the list's 474 points, which lets tests scroll rows out of sight.
    list->setContentSize(Size{320, 1000});
    second->setText("Second");
    first->setText("First");
    list->addSubview(second);
    list->addSubview(first);
    window->addSubview(list);

    auto toolbar = std::make_shared<View>(Rect(0, 518, 320, 50));
    toolbar->addSubview(field);
    record->setFrame(Rect(6, 3, 74, 45));
    record->setAccessibilityLabel("Ask");
    record->setAccessibilityHint("Starts listening for a spoken question");
    toolbar->addSubview(record);
    stop->setFrame(Rect(108, 3, 44, 45));
    stop->setHidden(true);
    stop->setAccessibilityLabel("Stop");
    toolbar->addSubview(stop);
    overlay->setIsAccessibilityElement(false);
    overlay->setText("not read");
    toolbar->addSubview(overlay);
    window->addSubview(toolbar);
    // The tests start from a tree that already holds this screen, so a later update tells only
    // what they changed.
    tree.update();
  }

  // The names of a node's children, in order.
  std::vector<std::string> childNames(int id) {
    // The id must belong to a node of the current tree, since the lookups are used without a null
    // check.
    std::vector<std::string> names;
    for (int child : tree.node(id)->children) names.push_back(tree.node(child)->name);
    return names;
  }
  // A view without a node fails the test but still yields an empty node, so the caller can go on
  // without a null pointer. Tests that expect no node call nodeOfView() themselves.
  const AccessibleTree::Node& nodeOf(const std::shared_ptr<View>& view) {
    const AccessibleTree::Node* node = tree.nodeOfView(view.get());
    EXPECT_TRUE(node);
    static AccessibleTree::Node none;
    return node ? *node : none;
  }

  std::shared_ptr<Window> window = std::make_shared<Window>();
  std::shared_ptr<Button> about = Button::buttonWithType(ButtonType::Custom);
  std::shared_ptr<Button> speaker = Button::buttonWithType(ButtonType::Custom);
  std::shared_ptr<ScrollView> list = std::make_shared<ScrollView>(Rect(0, 44, 320, 474));
  std::shared_ptr<Label> first = std::make_shared<Label>(Rect(8, 10, 304, 40));
  std::shared_ptr<Label> second = std::make_shared<Label>(Rect(8, 60, 304, 40));
  std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect(80, 3, 236, 45));
  std::shared_ptr<Button> record = Button::buttonWithType(ButtonType::Custom);
  std::shared_ptr<Button> stop = Button::buttonWithType(ButtonType::Custom);
  std::shared_ptr<Label> overlay = std::make_shared<Label>(Rect(87, 13, 196, 19));
  // Declared after the window because members are set up in order and the tree is built from it.
  AccessibleTree tree{window};
};

TEST_F(AccessibleTreeTest, ElementsAppearInReadingOrderUnderTheirContainers) {
  const AccessibleTree::Node* root = tree.node(tree.rootId());
  ASSERT_TRUE(root);
  EXPECT_EQ(root->role, AccessibilityRole::Frame);
  // Plain views give way to their elements; the hidden button and the label that is not an
  // element are left out; the scroll view is a container of its own.
  std::vector<std::string> top = childNames(root->id);
  // The empty names are the speaker switch, the list and the query field, which have no label. The
  // roles below tell them apart.
  EXPECT_EQ(top, (std::vector<std::string>{"", "About", "", "Ask", ""}));
  std::vector<AccessibilityRole> roles;
  for (int child : root->children) roles.push_back(tree.node(child)->role);
  EXPECT_EQ(roles, (std::vector<AccessibilityRole>{
                       AccessibilityRole::ToggleButton, AccessibilityRole::PushButton,
                       AccessibilityRole::ScrollPane, AccessibilityRole::PushButton,
                       AccessibilityRole::TextEntry}));
  // The rows hang under the list rather than the window, because a scroll view keeps a node of its
  // own.
  EXPECT_EQ(childNames(nodeOf(list).id), (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(nodeOf(list).parent, root->id);
  EXPECT_EQ(nodeOf(first).parent, nodeOf(list).id);
  EXPECT_EQ(tree.nodeOfView(stop.get()), nullptr);
  EXPECT_EQ(tree.nodeOfView(overlay.get()), nullptr);
}

TEST_F(AccessibleTreeTest, NodesCarryTheirViewsNameHintTextStatesAndPlace) {
  const auto& ask = nodeOf(record);
  EXPECT_EQ(ask.name, "Ask");
  EXPECT_EQ(ask.description, "Starts listening for a spoken question");
  EXPECT_TRUE(ask.clickable);
  EXPECT_FALSE(ask.hasText);
  // Frames are in window coordinates: the toolbar starts at y 518 and the button at 3 within it,
  // which gives 521.
  EXPECT_EQ(ask.frame, Rect(6, 521, 74, 45));
  // A button takes the keyboard focus (Tab reaches it).
  EXPECT_EQ(ask.states & (AccessibleTree::Enabled | AccessibleTree::Showing |
                          AccessibleTree::Visible | AccessibleTree::Focusable),
            AccessibleTree::Enabled | AccessibleTree::Showing | AccessibleTree::Visible |
                AccessibleTree::Focusable);

  field->setText("weather");
  tree.update();
  const auto& query = nodeOf(field);
  EXPECT_TRUE(query.hasText);
  EXPECT_EQ(query.text, "weather");
  EXPECT_EQ(query.states &
                (AccessibleTree::Editable | AccessibleTree::SingleLine | AccessibleTree::Focusable),
            AccessibleTree::Editable | AccessibleTree::SingleLine | AccessibleTree::Focusable);
  EXPECT_EQ(nodeOf(first).text, "First");

  // Scrolled, the rows move with the content; one scrolled out of the list is no longer showing.
  list->setContentOffset(Point{0, 55});
  tree.update();
  // The row sits at 60 in a list that starts at 44 and is scrolled by 55: 60 + 44 - 55 = 49. By
  // the same sum the first row runs from -1 to 39, wholly above the list's top edge.
  EXPECT_EQ(nodeOf(second).frame, Rect(8, 49, 304, 40));
  EXPECT_FALSE(nodeOf(first).states & AccessibleTree::Showing);
  EXPECT_TRUE(nodeOf(second).states & AccessibleTree::Showing);
}

// What update() tells a listener for each kind of change, and that a node keeps its id.
TEST_F(AccessibleTreeTest, ChangesAreToldOnceEach) {
  // Ids are read before any change, since the expected events name their parents by them.
  const int root = tree.rootId();
  const int listId = nodeOf(list).id;
  const std::string r = std::to_string(root);
  const std::string l = std::to_string(listId);
  // The cases build on one another, so their order matters. Hiding `about` removes index 1 and
  // leaves four children at the top. `stop` then comes in at index 4, because its x of 108 puts it
  // after the query field at 80.
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> events;
  } cases[] = {
      {"nothing", [] {}, {}},
      {"a label's text names it",
       [&] { first->setText("Uno"); },
       {"name Uno", "text First -> Uno"}},
      {"a hint", [&] { record->setAccessibilityHint("Listens"); }, {"description Listens"}},
      {"a view hidden", [&] { about->setHidden(true); }, {"remove 1 of " + r}},
      {"a view shown", [&] { stop->setHidden(false); }, {"add Stop at 4 of " + r}},
      {"a row added",
       [&] { list->addSubview(std::make_shared<Label>(Rect(8, 110, 50, 20))); },
       {"add  at 2 of " + l}},
      // A disabled button takes no focus either.
      {"disabled",
       [&] { record->setEnabled(false); },
       {"state " + std::to_string(AccessibleTree::Enabled) + " off",
        "state " + std::to_string(AccessibleTree::Focusable) + " off"}},
      {"focused",
       [&] { field->becomeFirstResponder(); },
       {"state " + std::to_string(AccessibleTree::Focused) + " on"}},
      {"switched on",
       [&] { speaker->setSelected(true); },
       {"state " + std::to_string(AccessibleTree::Checked) + " on"}},
  };
  const int recordId = nodeOf(record).id;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    // A new recorder for each case keeps one change's events out of the next.
    Recorder recorder;
    // The return value says whether the update found a change, so it must be false just when no
    // event is expected.
    EXPECT_EQ(tree.update(&recorder), !c.events.empty());
    EXPECT_EQ(recorder.events, c.events);
  }
  // After all these changes, among them ones to the button itself, its id still holds. A client
  // may therefore keep ids across updates.
  EXPECT_EQ(nodeOf(record).id, recordId);
  EXPECT_EQ(tree.rootId(), root);
}

// The action taps the control where it shows, on the main loop; hidden or scrolled away, nothing.
TEST_F(AccessibleTreeTest, TheActionTapsAShownControl) {
  int taps = 0;
  record->addTarget([&](Control&, const Event*) { ++taps; }, ControlEventTouchUpInside);
  // True means the tap was accepted, not that it has happened; the main loop delivers it later.
  ASSERT_TRUE(tree.activate(nodeOf(record).id));
  EXPECT_EQ(taps, 0);  // not before the loop runs it
  platform::RunLoop::main().runPending();
  EXPECT_EQ(taps, 1);
  EXPECT_FALSE(tree.activate(nodeOf(first).id));  // a label does not act

  auto row = Button::buttonWithType(ButtonType::Custom);
  row->setFrame(Rect(8, 200, 100, 40));
  int rowTaps = 0;
  row->addTarget([&](Control&, const Event*) { ++rowTaps; }, ControlEventTouchUpInside);
  list->addSubview(row);
  // This puts the row at 44 + 200 - 600 = -356, far above the list's visible part, though it is
  // neither hidden nor disabled.
  list->setContentOffset(Point{0, 600});
  tree.update();
  EXPECT_FALSE(tree.activate(nodeOf(row).id));
  // Running the loop shows that the refused action left no tap waiting.
  platform::RunLoop::main().runPending();
  EXPECT_EQ(rowTaps, 0);
}

TEST_F(AccessibleTreeTest, TheDeepestNodeAtAPoint) {
  // The button covers x 6 to 80 and y 521 to 566, and the first row starts at (8, 54). The third
  // point is inside the list but left of its rows, so the list itself answers. Outside the window
  // the answer is 0, which stands for no node.
  EXPECT_EQ(tree.nodeAtPoint(Point{20, 540}), nodeOf(record).id);
  EXPECT_EQ(tree.nodeAtPoint(Point{20, 70}), nodeOf(first).id);
  EXPECT_EQ(tree.nodeAtPoint(Point{2, 300}), nodeOf(list).id);
  EXPECT_EQ(tree.nodeAtPoint(Point{-5, 300}), 0);
}

// The focused node: the first responder's, else the query field that typing goes to, and none
// while the window is not the active one.
TEST_F(AccessibleTreeTest, TheFocusIsWhereKeysGoWhileTheWindowIsActive) {
  auto focused = [&] { return tree.focusedId(); };
  EXPECT_EQ(focused(), 0);  // no focus, no default text responder
  window->setDefaultTextResponder(field);
  tree.update();
  EXPECT_EQ(focused(), nodeOf(field).id);
  EXPECT_TRUE(tree.node(tree.rootId())->states & AccessibleTree::Active);
  // A view that holds the focus itself comes before the default text responder, which stays set.
  ASSERT_TRUE(record->becomeFirstResponder());
  tree.update();
  EXPECT_EQ(focused(), nodeOf(record).id);
  // The button remains first responder while the window is inactive. That is why activating the
  // window again brings the same focus back with no further call.
  tree.setWindowActive(false);
  tree.update();
  EXPECT_EQ(focused(), 0);
  EXPECT_FALSE(tree.node(tree.rootId())->states & AccessibleTree::Active);
  tree.setWindowActive(true);
  tree.update();
  EXPECT_EQ(focused(), nodeOf(record).id);
}

// A modal view (an alert's dimmed layer) hides what it covers; it is read alone, and the window's
// focus is in it or nowhere.
TEST_F(AccessibleTreeTest, AModalViewHidesWhatItCovers) {
  // With a default responder set, the focus would be the query field. The 0 expected further down
  // therefore comes from the modal view covering it.
  window->setDefaultTextResponder(field);
  auto overlayView = std::make_shared<ModalOverlayView>(window->bounds());
  auto ok = Button::buttonWithType(ButtonType::Custom);
  ok->setFrame(Rect(100, 300, 120, 44));
  ok->setAccessibilityLabel("OK");
  overlayView->addSubview(ok);
  window->addSubview(overlayView);
  tree.update();
  const AccessibleTree::Node* root = tree.node(tree.rootId());
  ASSERT_TRUE(root);
  // The overlay gets no node of its own, so its button stands directly under the window.
  EXPECT_EQ(childNames(root->id), std::vector<std::string>{"OK"});
  EXPECT_EQ(tree.nodeOfView(record.get()), nullptr);
  EXPECT_EQ(tree.nodeOfView(first.get()), nullptr);
  EXPECT_EQ(tree.focusedId(), 0);
  // The record button lies under this point but is covered, and "OK" is elsewhere, so only the
  // window is left to answer.
  EXPECT_EQ(tree.nodeAtPoint(Point{20, 540}), root->id);

  overlayView->removeFromSuperview();
  tree.update();
  EXPECT_EQ(childNames(tree.rootId()), (std::vector<std::string>{"", "About", "", "Ask", ""}));
  EXPECT_EQ(tree.focusedId(), nodeOf(field).id);

  // A panel pulled over the screen covers the views beside it while it says so.
  auto panel = std::make_shared<View>(Rect(0, 0, 320, 568));
  auto topic = Button::buttonWithType(ButtonType::Custom);
  topic->setFrame(Rect(10, 100, 300, 44));
  topic->setAccessibilityLabel("Weather");
  panel->addSubview(topic);
  // Index 0 puts the panel behind the other views, which shows that the modal flag decides what is
  // hidden, not the stacking order.
  window->insertSubview(panel, 0);
  panel->setAccessibilityViewIsModal(true);
  tree.update();
  EXPECT_EQ(childNames(tree.rootId()), std::vector<std::string>{"Weather"});
  panel->setAccessibilityViewIsModal(false);
  tree.update();
  // "Weather" comes after the list because its top at 100 is above the list's middle at 281. Both
  // are then on one line, where x 0 comes before x 10.
  EXPECT_EQ(childNames(tree.rootId()),
            (std::vector<std::string>{"", "About", "", "Weather", "Ask", ""}));
}

// Noted changes (as the views tell them) bring the tree up to date with the same events as
// building it again: the shape built again, a view's own content read again alone.
TEST_F(AccessibleTreeTest, ARefreshTellsWhatTheViewsNoted) {
  // The observer is global and captures this fixture, so it must not outlive the test.
  AccessibilityChanges::setObserver([this](const View* view) { tree.noteChanged(view); });
  struct Unobserve {
    // A destructor clears the observer on every way out of the test, an early return from a failed
    // assertion included.
    ~Unobserve() { AccessibilityChanges::setObserver(nullptr); }
  } unobserve;
  const std::string r = std::to_string(tree.rootId());
  const auto state = [](AccessibleTree::State bit, bool on) {
    return "state " + std::to_string(bit) + (on ? " on" : " off");
  };
  // These cases build on one another too. The scroll by 55 still holds when `first` moves to y 58,
  // which puts it at 58 + 44 - 55 = 47, just inside the list. A height of 1 is enough to count as
  // showing.
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> events;
  } cases[] = {
      {"nothing", [] {}, {}},
      {"a redraw", [&] { window->subviews().front()->setNeedsDisplay(); }, {}},
      {"a label's text", [&] { first->setText("Uno"); }, {"name Uno", "text First -> Uno"}},
      {"a hint", [&] { record->setAccessibilityHint("Listens"); }, {"description Listens"}},
      {"a view hidden", [&] { about->setHidden(true); }, {"remove 1 of " + r}},
      {"scrolled out",
       [&] {
         list->setContentOffset(Point{0, 55});
       },
       {state(AccessibleTree::Showing, false)}},
      {"moved back in",
       [&] { first->setFrame(Rect(8, 58, 304, 1)); },
       {state(AccessibleTree::Showing, true)}},
      {"disabled",
       [&] { record->setEnabled(false); },
       {state(AccessibleTree::Enabled, false), state(AccessibleTree::Focusable, false)}},
      {"switched on", [&] { speaker->setSelected(true); }, {state(AccessibleTree::Checked, true)}},
      {"typing goes to the field",
       [&] { window->setDefaultTextResponder(field); },
       {state(AccessibleTree::Focused, true)}},
      {"typed", [&] { field->setText("a"); }, {"text  -> a", "caret 1"}},
      {"focused",
       [&] { speaker->becomeFirstResponder(); },
       {state(AccessibleTree::Focused, true), state(AccessibleTree::Focused, false)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    Recorder recorder;
    // As with update(), the result must be false when there is nothing to tell. A noted redraw is
    // such a case: it is a change to the view but not to what is read.
    EXPECT_EQ(tree.refresh(&recorder), !c.events.empty());
    EXPECT_EQ(recorder.events, c.events);
    // The tree must count as current after each refresh, also after one that told nothing.
    EXPECT_TRUE(tree.isCurrent());
  }
}

// A view's own change costs reading that view, not the whole window: a redraw, a label's text.
TEST_F(AccessibleTreeTest, AViewsOwnChangeReadsThatViewAlone) {
  // Counts how often the tree asks a label for its text, which stands for the cost of reading that
  // view. The counter is mutable because the method that raises it is const.
  struct CountingLabel : Label {
    using Label::Label;
    std::string accessibilityText() const override {
      ++reads;
      return Label::accessibilityText();
    }
    mutable int reads = 0;
  };
  std::vector<std::shared_ptr<CountingLabel>> rows;
  for (int i = 0; i < 30; ++i) {
    // The rows run from y 110 to 980 in the content, so many lie below the visible part of the
    // list. They are read and counted all the same.
    rows.push_back(std::make_shared<CountingLabel>(Rect(8, 110 + 30 * i, 304, 20)));
    rows.back()->setText("row " + std::to_string(i));
    list->addSubview(rows.back());
  }
  tree.update();
  // Set only after the update, so building the rows leaves no noted changes behind for the first
  // refresh.
  AccessibilityChanges::setObserver([this](const View* view) { tree.noteChanged(view); });
  struct Unobserve {
    ~Unobserve() { AccessibilityChanges::setObserver(nullptr); }
  } unobserve;
  // Each call returns the reads since the last one and sets the counters back to zero.
  auto reads = [&] {
    int total = 0;
    for (auto& row : rows) total += std::exchange(row->reads, 0);
    return total;
  };
  // Drops the reads made by the full update above, so the next count covers the refresh alone.
  reads();
  rows[3]->setNeedsDisplay();
  // The window's redraw is noted as well, yet it must not cause its rows to be read: the one read
  // expected is row 3's own.
  window->setNeedsDisplay();
  tree.refresh();
  EXPECT_EQ(reads(), 1);
  rows[7]->setText("seventh");
  tree.refresh();
  EXPECT_EQ(reads(), 1);
  EXPECT_EQ(nodeOf(rows[7]).name, "seventh");
  tree.refresh();  // nothing noted
  EXPECT_EQ(reads(), 0);
  rows[7]->setHidden(true);  // the shape: all of it again
  tree.refresh();
  // Hiding a view changes the tree's shape, so the 29 rows still shown are each read once and the
  // hidden one is not.
  EXPECT_EQ(reads(), 29);
}

}  // namespace
}  // namespace ui
