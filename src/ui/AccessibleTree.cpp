/*
 * Turns a window's view tree into a map of nodes keyed by id and reports how that map differs from
 * the one before. A full pass in update() walks the views into a scratch Visit, swaps the result
 * into nodes_ and ids_, compares old with new and files what vanished among the departed.
 * refresh() takes that path only when the shape or the focus changed; otherwise it rereads the
 * nodes that noteChanged() listed. Old maps must stay in place until the walk ends, because ids
 * are carried over by looking views up in them.
 */
#include "ui/AccessibleTree.h"

#include <algorithm>
#include <numeric>
#include <span>

#include <glib.h>

#include "platform/RunLoop.h"
#include "ui/Control.h"
#include "ui/TextField.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ui {
namespace {

// Decides the fate of a view that is not itself an element: with one of these roles it becomes a
// node with children, with another role it dissolves and its descendants join the list of the
// nearest node above.
bool isContainer(AccessibilityRole role) {
  switch (role) {
    case AccessibilityRole::Frame:
    case AccessibilityRole::Table:
    case AccessibilityRole::TableCell:
    case AccessibilityRole::ScrollPane:
    case AccessibilityRole::PageTabList:
    case AccessibilityRole::Alert:
      return true;
    default:
      return false;
  }
}

// The subviews of `view` a screen reader reads: all of them, or only the frontmost shown one that
// covers its siblings.
std::span<const std::shared_ptr<View>> readSubviews(const View& view) {
  // The span refers to the subviews without copying them, so the list must not change while a
  // caller loops over it.
  const auto& all = view.subviews();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const View& subview = **it;
    // A hidden or transparent panel must not silence its siblings, hence the same visibility test
    // as in visit().
    if (subview.accessibilityViewIsModal() && !subview.isHidden() && subview.alpha() > 0.01) {
      return {&*it, 1};
    }
  }
  return all;
}

// Lets a view that is no Control still count as clickable when its role promises an action.
bool isActionRole(AccessibilityRole role) {
  return role == AccessibilityRole::PushButton || role == AccessibilityRole::ToggleButton ||
         role == AccessibilityRole::Link || role == AccessibilityRole::TextEntry;
}

// Maps a point of `subview`'s bounds to the window, given the same for its superview.
Point subviewOffset(const View& subview, Point superviewOffset) {
  // Subtracting the bounds origin accounts for scrolling. With a superview offset of (0, 100), a
  // frame origin of (10, 20) and a bounds origin of (0, 50), the result is (10, 70), so content at
  // bounds y 50 lands at window y 120.
  const Rect frame = subview.frame();
  return {superviewOffset.x + frame.x() - subview.bounds().x(),
          superviewOffset.y + frame.y() - subview.bounds().y()};
}

// A byte offset of `text` in characters, and back (clamped to the text).
int characters(const std::string& text, size_t bytes) {
  // The clamp also keeps an oversized offset from turning into a negative length, which
  // g_utf8_strlen takes as "up to the terminator". In "éa", byte 2 gives 1 and byte 3 gives 2.
  bytes = std::min(bytes, text.size());
  return static_cast<int>(g_utf8_strlen(text.c_str(), static_cast<gssize>(bytes)));
}
// Needs a count between 0 and the text's length in characters, which selectText() checks first,
// since g_utf8_offset_to_pointer does not stop at the end of the string.
size_t bytesOf(const std::string& text, int characters) {
  return static_cast<size_t>(g_utf8_offset_to_pointer(text.c_str(), characters) - text.c_str());
}

// The 65th distinct node noted between two refreshes switches to a full rebuild.
constexpr size_t kChangedNodesKept = 64;

}  // namespace

// Holds the results of one walk apart from the tree's members, so that idFor() can still consult
// the previous picture while the new one grows.
struct AccessibleTree::Visit {
  std::unordered_map<int, Node> nodes;
  std::unordered_map<const View*, int> ids;
  const View* firstResponder = nullptr;
  // While a modal view shows: it, the views it lies in, and whether the visit is inside it.
  const View* modal = nullptr;
  // Views on this list are entered although they lie outside the modal view, as the walk could not
  // reach it otherwise.
  std::vector<const View*> modalAncestors;
  bool insideModal = false;
};

// The window is held weakly: the tree does not keep it alive, and an update after it is gone
// yields an empty picture.
AccessibleTree::AccessibleTree(std::shared_ptr<Window> window) : window_(std::move(window)) {}

// The pointer is good only until the next update, which replaces the whole map.
const AccessibleTree::Node* AccessibleTree::node(int id) const {
  auto found = nodes_.find(id);
  return found == nodes_.end() ? nullptr : &found->second;
}

const AccessibleTree::Node* AccessibleTree::departedNode(int id) const {
  auto found = departed_.find(id);
  return found == departed_.end() ? nullptr : &found->second;
}

// Expects nodes_ to hold the new picture already, and moves nodes out of `before`, so it has to
// run after diff() has finished reading them.
void AccessibleTree::rememberDeparted(std::unordered_map<int, Node>& before) {
  for (auto& [id, node] : before) {
    if (nodes_.count(id)) continue;
    node.children.clear();
    node.states &= ~(Showing | Visible | Focused);
    // The id is queued only when the map took it, which keeps the queue and the map in step for
    // the eviction below.
    if (departed_.emplace(id, std::move(node)).second) departedOrder_.push_back(id);
  }
  while (departedOrder_.size() > kDepartedKept) {
    departed_.erase(departedOrder_.front());
    departedOrder_.pop_front();
  }
}

// Finds only views with a node of their own; a label inside a button that is an element gives
// nullptr.
const AccessibleTree::Node* AccessibleTree::nodeOfView(const View* view) const {
  auto found = ids_.find(view);
  return found == ids_.end() ? nullptr : node(found->second);
}

int AccessibleTree::focusedId() const {
  for (const auto& [id, node] : nodes_) {
    if (node.states & Focused) return id;
  }
  return 0;
}

// Looks only at the current picture, so a view that left and comes back gets a fresh id, not the
// one kept among the departed.
int AccessibleTree::idFor(View& view, Visit& visit) {
  // A view keeps its id while it stays; an address that a new view reuses gets a new one.
  if (auto known = ids_.find(&view); known != ids_.end()) {
    const Node* before = node(known->second);
    // The weak pointer of a destroyed view locks to null and fails this comparison, which is how a
    // new view at an old address is told apart.
    if (before && before->view.lock().get() == &view) {
      visit.ids[&view] = known->second;
      return known->second;
    }
  }
  int id = nextId_++;
  visit.ids[&view] = id;
  return id;
}

AccessibleTree::Node AccessibleTree::makeNode(View& view, const Rect& frame, const Rect& clip,
                                              Visit& visit) {
  Node node;
  node.id = idFor(view, visit);
  node.view = view.weak_from_this();
  node.frame = frame;
  readView(node, view, visit.firstResponder);
  // Set after readView(), which rebuilds the other states but carries this bit over. The clip is
  // that of the superviews, not narrowed by the view itself.
  if (frame.intersects(clip)) node.states |= Showing;
  return node;
}

// Serves both a full walk and a refresh of a single node. It leaves id, parent, frame and children
// alone, so a caller that refreshes must know that the shape still holds.
void AccessibleTree::readView(Node& node, const View& view, const View* focused) const {
  node.role = view.accessibilityRole();
  if (node.role == AccessibilityRole::None) node.role = AccessibilityRole::Label;
  node.hasText = node.role == AccessibilityRole::Label || node.role == AccessibilityRole::TextEntry;
  node.text = node.hasText ? view.accessibilityText() : std::string();
  node.name = view.accessibilityLabel();
  // Name and text fill in for each other on a label. The name has to be settled first, because the
  // next step may copy it into the text.
  if (node.name.empty() && node.role == AccessibilityRole::Label) node.name = node.text;
  // An element read as static text without text of its own reads its label.
  if (node.role == AccessibilityRole::Label && node.text.empty()) node.text = node.name;
  node.description = view.accessibilityHint();
  const auto* control = dynamic_cast<const Control*>(&view);
  node.clickable = control != nullptr || isActionRole(node.role);

  // States start afresh so that bits that no longer apply drop out; only Showing survives, since
  // it depends on geometry that is not read here.
  uint32_t states = Visible | (node.states & Showing);
  const bool enabled = control ? control->isEnabled()
                               : (view.accessibilityTraits() & AccessibilityTraitNotEnabled) == 0;
  if (enabled) states |= Enabled;
  if (view.canBecomeFirstResponder()) states |= Focusable;
  if (&view == focused) states |= Focused;
  const bool selected = (view.accessibilityTraits() & AccessibilityTraitSelected) != 0 ||
                        (control && control->isSelected());
  // One selected flag gives two states: a toggle button that is on reports Checked, a selected tab
  // or row reports Selected.
  if (selected) states |= node.role == AccessibilityRole::ToggleButton ? Checked : Selected;
  if (node.role == AccessibilityRole::TextEntry) states |= Editable | SingleLine | Focusable;
  if (node.role == AccessibilityRole::Frame && windowActive_) states |= Active;
  node.states = states;
  // A refreshed node starts as a copy of the old one, so stale positions must be reset before a
  // field may set them.
  node.caret = node.selectionStart = node.selectionEnd = -1;
  if (const auto* field = dynamic_cast<const TextField*>(&view); field && node.hasText) {
    const std::string& text = field->text();
    const ByteRange range = field->selectedRange();
    // The field counts in bytes and the node in characters, so the three positions are converted.
    node.caret = characters(text, field->caretLocation());
    node.selectionStart = characters(text, range.location);
    node.selectionEnd = characters(text, range.end());
  }
}

void AccessibleTree::visit(View& view, Point offset, const Rect& clip, std::vector<int>& into,
                           Visit& state) {
  if (view.isHidden() || view.alpha() <= 0.01) return;
  // What a modal view covers is not read: only the modal view and the views on the way to it.
  const bool entersModal = &view == state.modal;
  // While a modal view shows, a view passes if it is that view, lies inside it, or is one of its
  // superviews. The rest is dropped with its whole subtree.
  if (state.modal && !state.insideModal && !entersModal &&
      std::find(state.modalAncestors.begin(), state.modalAncestors.end(), &view) ==
          state.modalAncestors.end()) {
    return;
  }
  if (entersModal) state.insideModal = true;
  visitShown(view, offset, clip, into, state);
  // Cleared again so that siblings visited after the modal view are skipped like those before it.
  if (entersModal) state.insideModal = false;
}

void AccessibleTree::visitShown(View& view, Point offset, const Rect& clip, std::vector<int>& into,
                                Visit& state) {
  const Rect& bounds = view.bounds();
  // The offset maps bounds coordinates to the window, so adding the bounds origin gives the view's
  // own place there.
  const Rect frame(offset.x + bounds.x(), offset.y + bounds.y(), bounds.width(), bounds.height());
  // What lies outside a scrolled container is not shown, whether or not it clips its drawing.
  const AccessibilityRole role = view.accessibilityRole();
  const bool clips = view.clipsToBounds() || role == AccessibilityRole::ScrollPane ||
                     role == AccessibilityRole::Table;
  const Rect inner = clips ? clip.intersection(frame) : clip;
  const bool element = view.isAccessibilityElement();
  // No node is made here: children go straight into the caller's list, and the view's clipping
  // still applies to them.
  if (!element && !isContainer(role)) {
    for (const auto& subview : readSubviews(view)) {
      visit(*subview, subviewOffset(*subview, offset), inner, into, state);
    }
    return;
  }
  // An element ends the walk, so its subviews get no ids. noteChanged() relies on this when it
  // climbs from a button's title to the button.
  if (element) {
    Node node = makeNode(view, frame, clip, state);
    into.push_back(node.id);
    state.nodes[node.id] = std::move(node);
    return;
  }
  // Children are collected before the node exists, so a cell that turns out empty can be dropped
  // without using up an id.
  std::vector<int> children;
  for (const auto& subview : readSubviews(view)) {
    visit(*subview, subviewOffset(*subview, offset), inner, children, state);
  }
  // A row that shows nothing to read (a gap between answers) is not a place to stop at.
  if (role == AccessibilityRole::TableCell && children.empty() &&
      view.accessibilityLabel().empty()) {
    return;
  }
  Node node = makeNode(view, frame, clip, state);
  std::vector<Rect> frames;
  frames.reserve(children.size());
  for (int child : children) frames.push_back(state.nodes[child].frame);
  // Sorted here because subviews come in drawing order. Parents are filled in only now, as the
  // children were stored before this node had an id.
  for (size_t index : readingOrder(frames)) {
    node.children.push_back(children[index]);
    state.nodes[children[index]].parent = node.id;
  }
  into.push_back(node.id);
  state.nodes[node.id] = std::move(node);
}

// An inactive window has no focused view at all, and a modal view blocks the fallback to the
// default text responder.
const View* AccessibleTree::focusedView(Window& window) const {
  if (!windowActive_) return nullptr;
  auto focused = window.firstResponder();
  // With nothing focused, typing goes to the default text responder: it has the keyboard.
  if (!focused && !window.modalView()) focused = window.defaultTextResponder();
  return focused.get();
}

void AccessibleTree::noteChanged(const View* view) {
  if (!view) {
    shapeChanged_ = true;
    return;
  }
  if (shapeChanged_) return;  // all of it is read again anyway
  // The node that shows the view: its own, or that of the nearest superview that has one (a
  // button's title, a field's text).
  std::shared_ptr<View> above;
  // `above` owns the superview while `current` points at it. If the climb ends without finding an
  // id, the view has no place in the picture and nothing is noted.
  for (const View* current = view; current; current = above.get()) {
    if (auto known = ids_.find(current); known != ids_.end()) {
      if (std::find(changedNodes_.begin(), changedNodes_.end(), known->second) !=
          changedNodes_.end()) {
        return;
      }
      changedNodes_.push_back(known->second);
      // Past a few, reading the whole picture again costs less than looking them up.
      if (changedNodes_.size() > kChangedNodesKept) {
        changedNodes_.clear();
        shapeChanged_ = true;
      }
      return;
    }
    above = current->superview();
  }
}

bool AccessibleTree::refresh(Listener* listener) {
  auto window = window_.lock();
  if (window) window->layoutIfNeeded();  // which may change the shape too
  // A focus move is not noted by itself, so it is detected by comparison. It alters both the old
  // and the new holder, hence the full rebuild.
  if (!shapeChanged_ && window && focusedView(*window) != focused_) shapeChanged_ = true;
  if (shapeChanged_ || !window) return update(listener);
  // Taken out before the listener is called, so that changes noted during the calls gather in the
  // emptied list for the next refresh.
  std::vector<int> changed = std::move(changedNodes_);
  changedNodes_.clear();
  Listener silent;
  Listener& tell = listener ? *listener : silent;
  bool any = false;
  for (int id : changed) {
    auto found = nodes_.find(id);
    if (found == nodes_.end()) continue;
    auto view = found->second.view.lock();
    if (!view) continue;
    // Works on a copy, since diffNode() needs both versions. During these calls node(id) still
    // returns the old one.
    Node now = found->second;
    readView(now, *view, focused_);
    // The call stands before `|| any` on purpose: the other way round, a first difference would
    // short-circuit the calls for later nodes.
    any = diffNode(found->second, now, tell) || any;
    found->second = std::move(now);
  }
  return any;
}

bool AccessibleTree::update(Listener* listener) {
  auto window = window_.lock();
  Visit next;
  if (window) window->layoutIfNeeded();
  // Cleared after the layout, so that changes the layout itself noted do not cause a second
  // rebuild of what is about to be read.
  shapeChanged_ = false;
  changedNodes_.clear();
  focused_ = window ? focusedView(*window) : nullptr;
  if (window) {
    next.firstResponder = focused_;
    auto modal = window->modalView();
    if (modal) {
      next.modal = modal.get();
      for (auto above = modal->superview(); above; above = above->superview()) {
        next.modalAncestors.push_back(above.get());
      }
    }
    std::vector<int> top;
    // The negated origin puts the window's top left corner at (0, 0) of the picture.
    visit(*window, Point{-window->bounds().x(), -window->bounds().y()}, window->bounds(), top,
          next);
    rootId_ = top.empty() ? 0 : top.front();
  } else {
    rootId_ = 0;
  }
  // From here on the lookups answer from the new picture, so listener calls made by diff() see the
  // updated nodes.
  std::unordered_map<int, Node> before = std::move(nodes_);
  nodes_ = std::move(next.nodes);
  ids_ = std::move(next.ids);
  // Covers what diff() cannot report: a first picture, whose root is new, and an emptied one,
  // which leaves no root to walk from.
  bool changed = before.size() != nodes_.size();
  const bool differs = diff(before, listener);
  rememberDeparted(before);
  return differs || changed;
}

bool AccessibleTree::diff(const std::unordered_map<int, Node>& before, Listener* listener) const {
  bool any = false;
  Listener silent;
  Listener& tell = listener ? *listener : silent;
  // Parents before children: walk the new tree from the root.
  std::vector<int> pending;
  if (rootId_ != 0) pending.push_back(rootId_);
  while (!pending.empty()) {
    const Node& now = nodes_.at(pending.back());
    pending.pop_back();
    // Pushed in reverse so that the first child is popped, and thus reported, first.
    for (auto it = now.children.rbegin(); it != now.children.rend(); ++it) pending.push_back(*it);
    auto old = before.find(now.id);
    // Skipping also means that a new node's children are not announced: the listener must take in
    // the branch below an added node by itself.
    if (old == before.end()) continue;  // new: its parent reported it
    const Node& was = old->second;
    any = diffNode(was, now, tell) || any;
    if (was.children == now.children) continue;
    // Removals from the end (so that each index holds when it is told), then additions in order.
    // Children that stay but moved are removed and added again.
    std::vector<int> kept;
    // From [1, 2, 3] to [1, 3, 4] the survivors are [1, 3] on both sides, so only 2 is removed at
    // index 1 and 4 added at index 2. From [1, 2, 3] to [3, 1, 4] their order differs, so all
    // three are removed and 3, 1 and 4 added.
    for (int child : was.children) {
      if (std::find(now.children.begin(), now.children.end(), child) != now.children.end()) {
        kept.push_back(child);
      }
    }
    std::vector<int> keptNow;
    for (int child : now.children) {
      if (std::find(was.children.begin(), was.children.end(), child) != was.children.end()) {
        keptNow.push_back(child);
      }
    }
    const bool reordered = kept != keptNow;
    // Testing before the decrement lets the unsigned index run down to 0 and makes an empty list a
    // no-op.
    for (size_t i = was.children.size(); i-- > 0;) {
      int child = was.children[i];
      bool stays = std::find(now.children.begin(), now.children.end(), child) != now.children.end();
      if (!stays || reordered) {
        any = true;
        tell.childRemoved(now, i, child);
      }
    }
    for (size_t i = 0; i < now.children.size(); ++i) {
      int child = now.children[i];
      bool stayed =
          std::find(was.children.begin(), was.children.end(), child) != was.children.end();
      if (!stayed || reordered) {
        any = true;
        tell.childAdded(now, i, nodes_.at(child));
      }
    }
  }
  return any;
}

// Compares only what has a listener call: a node that merely moved within the shown area counts as
// unchanged.
bool AccessibleTree::diffNode(const Node& was, const Node& now, Listener& tell) {
  bool any = false;
  if (was.name != now.name) {
    any = true;
    tell.nameChanged(now);
  }
  if (was.description != now.description) {
    any = true;
    tell.descriptionChanged(now);
  }
  if (was.text != now.text) {
    any = true;
    tell.textChanged(now, was.text);
  }
  // The selection before the caret, as desktop fields tell them.
  if ((was.selectionStart != now.selectionStart || was.selectionEnd != now.selectionEnd) &&
      (was.selectionStart != was.selectionEnd || now.selectionStart != now.selectionEnd)) {
    any = true;
    tell.textSelectionChanged(now);
  }
  if (was.caret != now.caret && now.caret >= 0) {
    any = true;
    tell.caretMoved(now);
  }
  // Visits the ten state bits one by one and stops once the shifted bit exceeds kAllStates.
  for (uint32_t bit = 1; bit <= kAllStates; bit <<= 1) {
    if ((was.states & bit) != (now.states & bit)) {
      any = true;
      tell.stateChanged(now, static_cast<State>(bit), (now.states & bit) != 0);
    }
  }
  return any;
}

bool AccessibleTree::selectText(int id, int start, int end) const {
  const Node* target = node(id);
  // The lock keeps the view alive for the whole call; an unknown id or a vanished view ends as a
  // null field below.
  auto view = target ? target->view.lock() : nullptr;
  auto* field = dynamic_cast<TextField*>(view.get());
  if (!field) return false;
  const std::string& text = field->text();
  const int count = characters(text, text.size());
  if (start < 0 || end < 0 || start > count || end > count) return false;
  // The ends may come in either order. In "éa", start 2 and end 1 give bytes 2 to 3, a length of
  // 1.
  const size_t from = bytesOf(text, std::min(start, end));
  const size_t to = bytesOf(text, std::max(start, end));
  field->setSelectedRange(ByteRange{from, to - from});
  return true;
}

bool AccessibleTree::activate(int id) const {
  const Node* target = node(id);
  auto window = window_.lock();
  if (!target || !window || !target->clickable || !(target->states & Showing)) return false;
  // Aims at the part within the window: a frame from x -40 to 60 is cut to 0 to 60 and tapped at x
  // 30, not 10.
  Point point = target->frame.intersection(window->bounds()).center();
  // The window is captured weakly, as it may close before the task runs. Only the point is
  // carried, so true means that a tap was posted, not that it reached the view.
  platform::RunLoop::main().post([weak = window_, point] {
    if (auto shown = weak.lock()) shown->tap(point);
  });
  return true;
}

int AccessibleTree::nodeAtPoint(Point point) const {
  int found = 0;
  int current = rootId_;
  while (current != 0) {
    const Node* now = node(current);
    // A parent is tested before its children, so a child reaching beyond its parent's frame is not
    // found there.
    if (!now || !now->frame.contains(point)) break;
    found = current;
    // Stays 0 unless a child holds the point, which ends the descent with the parent as the
    // answer.
    current = 0;
    for (auto it = now->children.rbegin(); it != now->children.rend(); ++it) {
      const Node* child = node(*it);
      if (child && child->frame.contains(point)) {
        current = *it;
        break;
      }
    }
  }
  return found;
}

// Sorts by top edge, then cuts the sequence into lines and sorts those by left edge. With tops 0,
// 5 and 12, heights of 20 and left edges 100, 0 and 0, the first line's middle is 10, so the
// second frame joins it and the third does not: the result is [1, 0, 2].
std::vector<size_t> AccessibleTree::readingOrder(const std::vector<Rect>& frames) {
  std::vector<size_t> order(frames.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return frames[a].minY() < frames[b].minY(); });
  std::vector<size_t> result;
  result.reserve(order.size());
  size_t lineStart = 0;
  while (lineStart < order.size()) {
    const double lineMiddle = frames[order[lineStart]].midY();
    // Starts one past the first frame, so that even a frame without height forms a line and the
    // loop advances.
    size_t lineEnd = lineStart + 1;
    while (lineEnd < order.size() && frames[order[lineEnd]].minY() < lineMiddle) ++lineEnd;
    // The stable sort leaves frames with equal left edges ordered by top, and with equal tops in
    // the order given.
    std::stable_sort(order.begin() + static_cast<long>(lineStart),
                     order.begin() + static_cast<long>(lineEnd),
                     [&](size_t a, size_t b) { return frames[a].minX() < frames[b].minX(); });
    result.insert(result.end(), order.begin() + static_cast<long>(lineStart),
                  order.begin() + static_cast<long>(lineEnd));
    lineStart = lineEnd;
  }
  return result;
}

}  // namespace ui
