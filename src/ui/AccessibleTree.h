#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/AccessibilityRole.h"
#include "ui/Geometry.h"

namespace ui {

class View;
class Window;

// A screen reader's picture of one window: the views it reads, as nodes with a role, a name (the
// accessibility label), a description (the hint), the text they show, states, a place in window
// points and children in reading order. The window is the root node. An accessibility element is
// a leaf; a view that is not one appears only when its role is a container's (table, table cell,
// scroll pane, page tab list, alert), otherwise its accessible descendants take its place; a table
// cell with nothing to read (no name, no elements) is left out. Hidden and fully transparent views
// and everything in them are left out, and so is everything a modal view (an alert, a sheet) or a
// view that covers its siblings (View::accessibilityViewIsModal, a panel over the screen) covers
// while it shows. The focused node is the first responder's, else (nothing focused, no modal
// view) the default text responder's, which printable keys start editing in; none while the
// window is not the active one.
//
// update() builds the picture again from the views and compares it with the one before, telling a
// listener what changed (children added and removed, names, descriptions, texts, states), so that
// a bridge can signal exactly that. refresh() does the same for what was noted since (noteChanged,
// fed from AccessibilityChanges): the whole picture after a change of its shape, else only the
// nodes of the views whose content changed, so that a redraw costs a node, not the tree. A view
// keeps its node (and id) while it stays in the picture. A node that left the picture is remembered
// for a while as it last was (not showing, without children): a screen reader told of its removal,
// or of an addition undone since, still finds the object it was told of. Main loop only.
//
//   AccessibleTree tree(window);
//   tree.update(&bridge);              // after views changed
//   for (int child : tree.node(tree.rootId())->children) ...
class AccessibleTree {
 public:
  enum State : uint32_t {
    Enabled = 1 << 0,    // can be used (also "sensitive")
    Focusable = 1 << 1,  // takes keyboard focus
    Focused = 1 << 2,
    Selected = 1 << 3,
    Checked = 1 << 4,  // a toggle that is on
    Showing = 1 << 5,  // some of it lies within the window and its scrolled parents
    Visible = 1 << 6,
    Editable = 1 << 7,
    SingleLine = 1 << 8,
    Active = 1 << 9,  // the window
  };
  static constexpr uint32_t kAllStates = (1u << 10) - 1;

  struct Node {
    int id = 0;
    int parent = 0;  // 0 for the root
    std::weak_ptr<View> view;
    AccessibilityRole role = AccessibilityRole::None;
    std::string name;
    std::string description;
    std::string text;
    bool hasText = false;    // a label or a field: its text is read
    bool clickable = false;  // a control: its action taps it
    uint32_t states = 0;
    Rect frame;  // in window points
    std::vector<int> children;
    // Where the caret stands and what is selected, in characters of `text`, for a text that is
    // edited (-1 otherwise); without a selection both ends are the caret.
    int caret = -1;
    int selectionStart = -1;
    int selectionEnd = -1;
  };

  // Hears the differences that update() finds, each once, parents before children.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void childAdded(const Node& /*parent*/, size_t /*index*/, const Node& /*child*/) {}
    // `child` is the id the removed node had (it may be gone from the tree).
    virtual void childRemoved(const Node& /*parent*/, size_t /*index*/, int /*child*/) {}
    virtual void nameChanged(const Node& /*node*/) {}
    virtual void descriptionChanged(const Node& /*node*/) {}
    virtual void textChanged(const Node& /*node*/, const std::string& /*before*/) {}
    virtual void stateChanged(const Node& /*node*/, State /*state*/, bool /*on*/) {}
    // After textChanged and textSelectionChanged when they changed too.
    virtual void caretMoved(const Node& /*node*/) {}
    // The selected range changed (a selection made, changed or dropped); after textChanged.
    virtual void textSelectionChanged(const Node& /*node*/) {}
  };

  explicit AccessibleTree(std::shared_ptr<Window> window);

  // Builds the picture again from the views; with a listener, tells it what changed since the
  // last update. Returns whether anything changed.
  bool update(Listener* listener = nullptr);
  // Notes a change (as AccessibilityChanges tells it): `view`'s own content when given (the node
  // that shows it is read again), else the shape of the picture (built again).
  void noteChanged(const View* view);
  // Brings the picture up to date with what was noted since the last update or refresh, telling
  // the listener what changed; whether anything did. Nothing noted: nothing done.
  bool refresh(Listener* listener = nullptr);
  // Whether nothing was noted since the picture was last made.
  bool isCurrent() const { return !shapeChanged_ && changedNodes_.empty(); }
  int rootId() const { return rootId_; }
  // nullptr when no node has the id (any more).
  const Node* node(int id) const;
  // A node that left the picture recently (kDepartedKept of them are kept), as it last was, with
  // no children and neither showing nor visible nor focused; nullptr for others.
  const Node* departedNode(int id) const;
  static constexpr size_t kDepartedKept = 512;
  const Node* nodeOfView(const View* view) const;
  // The focused node's id; 0 when none is focused.
  int focusedId() const;
  size_t size() const { return nodes_.size(); }

  // Whether the window is the desktop's active one (it has the keyboard): the frame is active,
  // and the focused view focused, only while it is. Takes effect at the next update.
  void setWindowActive(bool active) {
    if (active != windowActive_) shapeChanged_ = true;
    windowActive_ = active;
  }
  bool windowActive() const { return windowActive_; }

  // Moves the caret of the node's text field to character `start` and selects up to `end` (the
  // caret there; `end` == `start` selects nothing). False when the node is not a text field or
  // an end lies outside its text.
  bool selectText(int id, int start, int end) const;

  // Taps the node's view at the centre of its shown part, as a finger would, from a task posted to
  // the main loop. False (nothing posted) when the node is not a control or is not showing.
  bool activate(int id) const;
  // The deepest node whose frame holds `point` (window points), trying children front to back;
  // 0 when none.
  int nodeAtPoint(Point point) const;

  // The order in which a screen reader reads things at `frames`: line by line from the top, and
  // within a line from the left. A frame starts a new line when its top lies below the middle of
  // the line's first frame. Returns indexes into `frames`.
  static std::vector<size_t> readingOrder(const std::vector<Rect>& frames);

 private:
  struct Visit;
  // Adds the nodes that `view` makes (itself, or its accessible descendants) to `into`; `offset`
  // maps the view's bounds to the window, `clip` is what of the window its superviews show.
  void visit(View& view, Point offset, const Rect& clip, std::vector<int>& into, Visit& state);
  // visit() for a view that is read (not covered by a modal view).
  void visitShown(View& view, Point offset, const Rect& clip, std::vector<int>& into, Visit& state);
  Node makeNode(View& view, const Rect& frame, const Rect& clip, Visit& visit);
  // Reads what `node` says of `view` itself (all but its id, place, children and Showing).
  void readView(Node& node, const View& view, const View* focused) const;
  // The view that has the keyboard in `window` as the picture shows it (nullptr: none).
  const View* focusedView(Window& window) const;
  int idFor(View& view, Visit& visit);
  // Tells the listener (if any) how the tree differs from `before`; whether it does.
  bool diff(const std::unordered_map<int, Node>& before, Listener* listener) const;
  // Tells the listener how one node's own things (not its children) differ; whether they do.
  static bool diffNode(const Node& was, const Node& now, Listener& tell);

  std::weak_ptr<Window> window_;
  // Keeps the nodes of `before` that are gone from the picture among the departed.
  void rememberDeparted(std::unordered_map<int, Node>& before);

  std::unordered_map<int, Node> nodes_;
  std::unordered_map<const View*, int> ids_;
  std::unordered_map<int, Node> departed_;
  std::deque<int> departedOrder_;  // oldest first
  int rootId_ = 0;
  int nextId_ = 1;
  bool windowActive_ = true;
  // Noted since the picture was made: a change of its shape, nodes whose views' content changed.
  bool shapeChanged_ = true;
  std::vector<int> changedNodes_;
  // Who had the keyboard when the picture was made (compared, never followed).
  const View* focused_ = nullptr;
};

}  // namespace ui
