/*
 * Turns pointer, key and text input into calls on a tree of views, and draws that tree whole or in
 * parts. A touch runs from touchDown through touchMove to touchUp or cancelTouch, and goes either
 * to the view that was hit or to a scroll view around it. Keys pass through the interceptor, a
 * modal view, key commands and the focused view's chain before the window's own handling. Redraw
 * requests gather in dirty_ until drawWindow or drawDirtyRect clears them. Callbacks may change
 * the window's state at many points, so the code often copies or checks it again around them.
 */
#include "ui/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "ui/AccessibilityChanges.h"
#include "ui/FocusChain.h"
#include "ui/GestureRecognizer.h"
#include "ui/ImageContext.h"
#include "ui/MemoryClipboard.h"
#include "ui/ScrollView.h"
#include "ui/ScrollWheelHandler.h"
#include "ui/ViewController.h"

namespace ui {

Window::Window(Size size, double scale)
    : View(Rect(Point{}, size)),
      scale_(scale > 0 ? scale : 1),
      clipboard_(std::make_shared<MemoryClipboard>()) {
  setBackgroundColor(Color::black());
  // Nothing has been drawn yet, so the first frame has to cover the whole window.
  dirty_.add(bounds());
}

Window::~Window() {
  // The delayed touchDown task holds the window weakly; cancelling it also lets go of the touch it
  // would deliver.
  if (delivery_) delivery_->cancel();
}

namespace {
std::weak_ptr<View>& keyWindowRef() {
  static std::weak_ptr<View>* ref = new std::weak_ptr<View>();  // lives as long as the process
  return *ref;
}
}  // namespace

void Window::makeKeyWindow() { keyWindowRef() = weak_from_this(); }

std::shared_ptr<Window> Window::keyWindow() {
  // The cast holds because makeKeyWindow is the one place that stores a pointer here, and it
  // stores a Window.
  return std::static_pointer_cast<Window>(keyWindowRef().lock());
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (controller == root_) return;
  // root_ changes before any callback runs, so a callback that asks for the root or sets another
  // one works on the new state.
  auto old = std::exchange(root_, controller);
  if (old) old->viewWillDisappear(false);
  if (controller) {
    // Loads the view now, so that viewDidLoad comes before viewWillAppear.
    controller->view();
    controller->viewWillAppear(false);
  }
  // A callback may have set another root meanwhile: that call placed its own view, and the old
  // root's view still leaves.
  size_t index = subviews().size();
  // `old != root_` covers a callback that put the old controller back: its view must then stay.
  if (old && old != root_ && old->isViewLoaded() && old->view()->superview().get() == this) {
    const auto& list = subviews();
    index = std::find(list.begin(), list.end(), old->view()) - list.begin();
    old->view()->removeFromSuperview();
  }
  if (controller && controller == root_ && controller->view()) {
    const auto& view = controller->view();
    view->setFrame(bounds());
    view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // The new view takes the old one's place among the subviews, so overlays in front of the root
    // stay in front. With no old view removed, index is the end of the list as it was before.
    insertSubview(view, index);
  }
  if (old) old->viewDidDisappear(false);
  if (controller) controller->viewDidAppear(false);
}

void Window::setScale(double scale) {
  if (scale > 0) scale_ = scale;
  setNeedsRedraw();
}

void Window::setFirstResponder(const std::shared_ptr<View>& view) {
  firstResponder_ = view;
  showFocusRingOn(focusRingShown_ ? view : nullptr);
  AccessibilityChanges::note();
  // An observer may remove observers (itself too): each one still there hears of it.
  std::vector<uint64_t> ids;
  // The ids are copied so that the loop does not walk a container that observers change. Observers
  // added during this pass are not told of this change.
  for (const auto& [id, observer] : focusObservers_) ids.push_back(id);
  for (uint64_t id : ids) {
    auto found = focusObservers_.find(id);
    if (found == focusObservers_.end()) continue;
    // A copy, since an observer that removes itself would otherwise destroy the function while it
    // runs.
    FocusObserver observer = found->second;
    observer(view);
  }
}

uint64_t Window::addFocusObserver(FocusObserver observer) {
  uint64_t id = nextFocusObserver_++;
  // An empty observer still uses up an id, so the caller can pass the result to
  // removeFocusObserver as usual.
  if (observer) focusObservers_.emplace(id, std::move(observer));
  return id;
}

void Window::removeFocusObserver(uint64_t id) { focusObservers_.erase(id); }

void Window::showFocusRingOn(const std::shared_ptr<View>& view) {
  auto old = focusRingView_.lock();
  // The ring leaves the old view before the new one gets it; for the same view it is not switched
  // off in between.
  if (old && old != view) old->setShowsFocusRing(false);
  focusRingView_ = view;
  if (view) view->setShowsFocusRing(true);
}

// Returns the part of the ring that shows, in window coordinates, and puts the uncut ring in
// `ring`. A ring from 10 to 110 across, inside a parent that ends at 60, comes back as 10 to 60.
Rect Window::focusRingArea(const View& view, Rect* ring) const {
  Rect local = view.focusRingRect();
  Rect area = view.convertRectToView(local, nullptr);
  // Set before the early returns, so that focusRingChanged can repaint the place of a ring whose
  // view is now hidden.
  if (ring != nullptr) *ring = area;
  if (view.isHidden() || view.alpha() <= 0.01) return Rect();
  area = area.intersection(bounds());
  for (auto parent = view.superview(); parent && parent.get() != this && !area.isEmpty();
       parent = parent->superview()) {
    // A hidden or nearly clear ancestor hides the ring too, and each ancestor's bounds cut it,
    // whether or not that ancestor clips its content.
    if (parent->isHidden() || parent->alpha() <= 0.01) return Rect();
    area = area.intersection(parent->convertRectToView(parent->bounds(), nullptr));
  }
  return area;
}

void Window::focusRingChanged(View& view) {
  auto shared = view.shared_from_this();
  // Removing the view before it is added again keeps it listed once and moves its ring to the
  // front. Views that have gone are dropped on the way.
  std::erase_if(ringViews_, [&](const std::weak_ptr<View>& weak) {
    auto ringed = weak.lock();
    return !ringed || ringed == shared;
  });
  if (view.showsFocusRing()) ringViews_.push_back(shared);
  Rect ring;
  focusRingArea(view, &ring);
  // The area is redrawn when the ring goes as well as when it comes, with one point more on each
  // side.
  setNeedsRedrawInRect(ring.insetBy(-1, -1));
}

void Window::drawFocusRings(cairo_t* cr) {
  for (const auto& weak : ringViews_) {
    auto view = weak.lock();
    // The list can still name a view that has moved to another window; its ring is not drawn here.
    if (!view || !view->showsFocusRing() || view->window() != this) continue;
    Rect ring;
    Rect area = focusRingArea(*view, &ring);
    if (area.isEmpty()) continue;
    // Where the view's own coordinates start in the window.
    Point origin = view->convertPointToWindow(Point{});
    cairo_save(cr);
    // The clip is set before the translation because `area` is in window coordinates, while the
    // view draws its ring in its own.
    cairo_rectangle(cr, area.x(), area.y(), area.width(), area.height());
    cairo_clip(cr);
    cairo_translate(cr, origin.x, origin.y);
    view->drawFocusRing(cr, view->focusRingRect());
    cairo_restore(cr);
  }
}

void Window::setClipboard(std::shared_ptr<Clipboard> clipboard) {
  // Passing null puts an empty clipboard of the window's own in place, so clipboard_ does not
  // become null.
  clipboard_ = clipboard ? std::move(clipboard) : std::make_shared<MemoryClipboard>();
}

void Window::markDirty() {
  bool wasClean = !needsRedraw_;
  needsRedraw_ = true;
  // The listener hears only the step from clean to dirty. Ten requests before the next frame wake
  // it once, and the flag is already set when it runs.
  if (wasClean && redrawListener_) redrawListener_();
}

void Window::setNeedsRedraw() {
  // The whole window covers the parts gathered so far, so they are replaced rather than added to.
  dirty_.clear();
  dirty_.add(bounds());
  markDirty();
}

void Window::setNeedsRedrawInRect(const Rect& rect) {
  Rect part = rect.intersection(bounds());
  // A change wholly outside the window neither marks it dirty nor wakes the listener.
  if (part.isEmpty()) return;
  dirty_.add(part);
  markDirty();
}

// Records that the view's drawn pixels can be shifted by `delta` instead of drawn again. False
// means that nothing was recorded, so the caller has to ask for a redraw itself.
bool Window::moveDrawnContent(const View& view, Point delta) {
  auto plainOpaque = [](const Color& colour) { return !colour.pattern() && colour.alpha() >= 1; };
  // The pixels must come from this view and its content alone. Without clipping, content could lie
  // outside the area, and through a clear or patterned background something that does not move
  // along could show.
  if (!view.clipsToBounds() || !plainOpaque(view.backgroundColor())) return false;
  // Where the view shows: its bounds, cut by every clipping view above it and by the window.
  Rect shown = view.convertRectToView(view.bounds(), this);
  for (const View* v = &view; v != nullptr && v != this; v = v->superview().get()) {
    // Checked on each ancestor too: transparency, a mask or rounded corners blend or cut the
    // pixels in a way that stays put while the content moves.
    if (v->isHidden() || v->alpha() < 1 || v->maskLayer() || v->cornerRadius() > 0) return false;
    auto parent = v->superview();
    if (!parent) return false;  // not in this window
    if (parent.get() != this && parent->clipsToBounds()) {
      shown = shown.intersection(parent->convertRectToView(parent->bounds(), this));
    }
    // Nothing drawn after it may reach over it.
    const auto& siblings = parent->subviews();
    auto it =
        std::find_if(siblings.begin(), siblings.end(), [&](const auto& s) { return s.get() == v; });
    if (it == siblings.end()) return false;
    // Siblings further on in the list are drawn over this branch, and shifting the pixels would
    // drag their picture along. Those before it lie beneath the opaque background and do not
    // matter.
    for (++it; it != siblings.end(); ++it) {
      const View& later = **it;
      if (later.isHidden() || later.alpha() <= 0) continue;
      Rect extent = later.convertRectToView(later.drawnExtent(), this);
      if (extent.intersects(shown)) return false;
    }
  }
  shown = shown.intersection(bounds());
  if (shown.isEmpty()) return true;  // nothing of it shows: nothing to draw
  dirty_.moveContent(shown, delta);
  markDirty();
  return true;
}

namespace {

// Whether a visible view animates (`animating`) and whether one shows a new picture since it was
// last drawn (`changed`).
void scanAnimatedContent(const View& view, bool& animating, bool& changed) {
  // A hidden view hides its subviews, so the whole branch is passed over. The flags are only ever
  // raised, which keeps what the caller put in them.
  if (view.isHidden()) return;
  if (view.animatesContent()) animating = true;
  if (view.contentChangedSinceDraw()) changed = true;
  for (const auto& sub : view.subviews()) scanAnimatedContent(*sub, animating, changed);
}

}  // namespace

bool Window::runIdleStep() {
  // Idle work waits while a frame is due.
  if (needsRedraw_) return false;
  return idleQueue_.runStep();
}

bool Window::wantsFrame() {
  bool animating = ViewAnimator::shared().hasRunningAnimations();
  // A running animation moves views on every frame, so it counts as a change by itself. Content
  // that animates on its own asks for a redraw only once it has a new picture, though the result
  // still asks for frames.
  bool changed = animating;
  scanAnimatedContent(*this, animating, changed);
  // A frame drawn while views moved shows an in-between state: the next one is drawn whole.
  if (changed || drawnWhileAnimating_) setNeedsRedraw();
  return animating || needsRedraw_;
}

namespace {

// The innermost scroll view, from `view` up, that scrolls.
std::shared_ptr<ScrollView> enclosingScrollView(const std::shared_ptr<View>& view) {
  for (auto v = view; v; v = v->superview()) {
    auto scroll = std::dynamic_pointer_cast<ScrollView>(v);
    // A scroll view with scrolling turned off is passed over, and one further out can take the
    // touch instead.
    if (scroll && scroll->isScrollEnabled()) return scroll;
  }
  return nullptr;
}

}  // namespace

namespace {

bool isInside(const std::shared_ptr<View>& view, const View* ancestor) {
  // A view counts as inside itself, and a null view is inside nothing.
  for (auto v = view; v; v = v->superview()) {
    if (v.get() == ancestor) return true;
  }
  return false;
}

}  // namespace

void Window::touchDown(Point location) {
  // One touch is followed at a time; a second press ends the first as cancelled.
  if (touch_) cancelTouch();
  // The pointer is back: the focus ring goes until the keyboard moves the focus again.
  if (focusRingShown_) {
    focusRingShown_ = false;
    showFocusRingOn(nullptr);
  }
  // Frames have to be up to date before the hit test, or the touch could land on where a view used
  // to be.
  layoutIfNeeded();
  auto hit = hitTest(location, nullptr);
  // A touch outside the view being typed into (and outside the keys) ends its editing.
  if (auto responder = firstResponder();
      responder && responder->showsKeyboard() && !isInside(hit, responder.get())) {
    auto keys = keyboard_.drawnView();
    if (!keys || !isInside(hit, keys.get())) {
      responder->resignFirstResponder();
      // Ending the editing can change the layout, so the view under the finger is looked up
      // afresh.
      layoutIfNeeded();
      hit = hitTest(location, nullptr);
    }
  }
  // With no touch_ stored, the moves and the release that follow are ignored.
  if (!hit) return;
  auto touch = std::make_shared<Touch>(hit, location, platform::nowSeconds());
  touch_ = touch;
  touchDelivered_ = false;
  touchScrolls_ = false;
  auto scroll = enclosingScrollView(hit);
  touchScroll_ = scroll;
  // A scroll view that delays touches gets a chance to see a drag first. The view hears of the
  // touch after kTouchDelay, on release if that comes sooner, or not at all if it becomes a
  // scroll.
  if (scroll && scroll->delaysContentTouches()) {
    std::weak_ptr<View> weak = weak_from_this();
    delivery_ = platform::RunLoop::main().postAfter(kTouchDelay, [weak, touch] {
      if (auto self = weak.lock()) static_cast<Window*>(self.get())->deliverBegan(touch);
    });
    return;
  }
  deliverBegan(touch);
}

void Window::deliverBegan(const std::shared_ptr<Touch>& touch) {
  // The delayed task may run for a touch that has ended, was already delivered or has turned into
  // a scroll; each of these makes it a no-op.
  if (touch != touch_ || touchDelivered_ || touchScrolls_) return;
  touchDelivered_ = true;
  if (delivery_) delivery_->cancel();
  delivery_.reset();
  TouchPhase phase = touch->phase();
  // A finger that moved during the delay has left the phase at Moved, yet the view must see Began.
  // The earlier phase comes back afterwards, unless the callback ended the touch and gave it a
  // final phase.
  touch->setPhase(TouchPhase::Began);
  Event event{{touch}, touch->timestamp()};
  touch->view()->touchesBegan({touch}, &event);
  if (touch == touch_) touch->setPhase(phase);
}

void Window::touchMove(Point location) {
  if (!touch_) return;
  // A local reference, because a callback may cancel the touch and clear touch_.
  auto touch = touch_;
  touch->moveTo(location, platform::nowSeconds());
  touch->setPhase(TouchPhase::Moved);
  auto scroll = touchScroll_.lock();
  if (touchScrolls_) {
    if (scroll) scroll->dragTo(location);
    return;
  }
  Point moved = location - touch->startWindowLocation();
  // Distance is measured from where the touch started: 3 across and 4 down count as 5. If the
  // scroll view declines to take the touch from its content, the moves go on to the touched view.
  if (scroll && std::hypot(moved.x, moved.y) > ScrollView::kScrollSlop &&
      scroll->touchesShouldCancelInContentView(*touch->view())) {
    // A scroll after all: the touched view lets go and the scroll view follows the finger.
    touchScrolls_ = true;
    if (delivery_) delivery_->cancel();
    delivery_.reset();
    // A view that has not heard of the touch needs no cancellation.
    if (touchDelivered_) {
      touch->setPhase(TouchPhase::Cancelled);
      Event event{{touch}, touch->timestamp()};
      touch->view()->touchesCancelled({touch}, &event);
      touch->setPhase(TouchPhase::Moved);
    }
    // touchesCancelled may have ended this touch or begun another; the drag must not start then.
    if (touch != touch_) return;
    // The drag begins at the first point, so the distance covered before the scroll was recognised
    // is not lost.
    scroll->beginDrag(touch->startWindowLocation());
    scroll->dragTo(location);
    return;
  }
  if (!touchDelivered_) return;  // held back, and not yet a scroll
  Event event{{touch}, touch->timestamp()};
  touch->view()->touchesMoved({touch}, &event);
}

void Window::touchUp(Point location) {
  if (!touch_) return;
  if (touchScrolls_) {
    // touch_ is emptied before the callbacks, so a cancelTouch or touchUp from inside one finds
    // nothing to end twice.
    auto touch = std::move(touch_);
    touch->moveTo(location, platform::nowSeconds());
    touch->setPhase(TouchPhase::Ended);
    if (auto scroll = touchScroll_.lock()) {
      scroll->dragTo(location);
      scroll->endDrag();
    }
    return;
  }
  // A quick tap: the view hears of the touch now, then of its end.
  if (!touchDelivered_) {
    auto pending = touch_;
    deliverBegan(pending);
    // The view may have cancelled the touch while it heard of its beginning; then there is no end
    // to report.
    if (touch_ != pending) return;
  }
  auto touch = std::move(touch_);
  touch->moveTo(location, platform::nowSeconds());
  touch->setPhase(TouchPhase::Ended);
  Event event{{touch}, touch->timestamp()};
  const auto& view = touch->view();

  // The deepest recogniser on the chain that recognises the tap wins.
  std::shared_ptr<GestureRecognizer> winner;
  for (auto v = view; v && !winner; v = v->superview()) {
    // Within one view the recogniser added last is asked first, and both ends of the touch are
    // given so that it can judge the movement.
    for (auto it = v->gestureRecognizers().rbegin(); it != v->gestureRecognizers().rend(); ++it) {
      if ((*it)->isEnabled() && (*it)->recognizes(touch->startWindowLocation(), location)) {
        winner = *it;
        break;
      }
    }
    // Asked after the view's own recognisers, so those still work on such a control, but its
    // ancestors' do not.
    if (!winner && v->handlesTapsItself()) break;  // the control keeps the tap
  }
  // The view hears exactly one ending, cancelled or ended, and hears it before the recogniser
  // fires.
  if (winner && winner->cancelsTouchesInView()) {
    touch->setPhase(TouchPhase::Cancelled);
    view->touchesCancelled({touch}, &event);
  } else {
    view->touchesEnded({touch}, &event);
  }
  if (winner) winner->fire(location);
}

void Window::cancelTouch() {
  if (!touch_) return;
  auto touch = std::move(touch_);
  if (delivery_) delivery_->cancel();
  delivery_.reset();
  touch->setPhase(TouchPhase::Cancelled);
  if (touchScrolls_) {
    // The touched view was already cancelled in touchMove, if it had heard of the touch, so only
    // the scroll view is told.
    if (auto scroll = touchScroll_.lock()) scroll->cancelDrag();
    return;
  }
  if (!touchDelivered_) return;
  Event event{{touch}, platform::nowSeconds()};
  touch->view()->touchesCancelled({touch}, &event);
}

void Window::tap(Point location) {
  touchDown(location);
  // touchUp delivers a touch that is still held back, so a tap does not have to wait out the
  // delay.
  touchUp(location);
}

std::shared_ptr<View> Window::responderForTyping(const std::string& text) {
  if (auto responder = firstResponder()) return responder;
  // Only text that shows something starts editing: not a return, a tab or a backspace.
  if (text.empty() || static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7F) return nullptr;
  return beginDefaultEditing();
}

std::shared_ptr<View> Window::beginDefaultEditing() {
  auto target = defaultTextResponder();
  if (!target || target->window() != this) return nullptr;
  layoutIfNeeded();
  Rect frame = target->convertRectToView(target->bounds(), nullptr);
  // The middle of the target has to be hit, so typing does not start in a field that is covered or
  // scrolled out of sight.
  if (!isInside(hitTest({frame.midX(), frame.midY()}, nullptr), target.get())) return nullptr;
  if (!target->becomeFirstResponder()) return nullptr;
  return target;
}

void Window::typeText(const std::string& text) {
  // Some systems send text for a shortcut's key as well; while the shortcut and one of its
  // modifiers are held, that text is dropped.
  if (shortcutHeld_ && (modifiers_ & kShortcutModifiers)) return;
  if (auto modal = modalView()) {
    auto responder = firstResponder();
    // Under a modal view text goes only to a focused view inside it, and typing does not start the
    // default editing behind it.
    if (responder && responder->isDescendantOf(modal.get())) responder->insertText(text);
    return;
  }
  if (auto responder = responderForTyping(text)) responder->insertText(text);
}

void Window::pressReturn() { pressKey(KeyChord{Key::Return}); }
void Window::pressBackspace() { pressKey(KeyChord{Key::Backspace}); }
void Window::pressEscape() { pressKey(KeyChord{Key::Escape}); }

void Window::setMarkedText(const std::string& text) {
  if (auto modal = modalView()) {
    auto responder = firstResponder();
    if (responder && responder->isDescendantOf(modal.get())) responder->setMarkedText(text);
    return;
  }
  // Empty marked text clears what is being composed, so it goes to the focused view and does not
  // start editing.
  auto responder = text.empty() ? firstResponder() : responderForTyping(text);
  if (responder) responder->setMarkedText(text);
}

// Keys ---------------------------------------------------------------------------------------

namespace {

unsigned modifierOfKey(Key key) {
  switch (key) {
    case Key::Shift:
      return KeyModifierShift;
    case Key::Control:
      return KeyModifierControl;
    case Key::Alt:
      return KeyModifierAlt;
    case Key::Super:
      return KeyModifierSuper;
    case Key::AltGraph:
      return KeyModifierAltGraph;
    default:
      return KeyModifierNone;
  }
}

// Relies on F1 to F12 following one another in the enumeration.
bool isFunctionKey(Key key) { return key >= Key::F1 && key <= Key::F12; }

bool sameKey(const KeyEvent& a, const KeyEvent& b) {
  // Modifiers are left out: Control may be let go before the letter, and the letter's release must
  // still match its press.
  return a.key == b.key && a.character == b.character && a.scancode == b.scancode;
}

// The key commands of `view` and its shown subviews that match `event`, the frontmost first.
void collectKeyCommands(const std::shared_ptr<View>& view, const KeyEvent& event,
                        std::vector<std::function<bool()>>& out) {
  if (view->isHidden() || view->alpha() <= 0.01 || !view->isUserInteractionEnabled()) return;
  const auto& subviews = view->subviews();
  // Subviews are drawn in list order, so walking backwards meets the frontmost first, and a view's
  // own commands come after those of its subviews.
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
    collectKeyCommands(*it, event, out);
  }
  for (const KeyCommand& command : view->keyCommands()) {
    if (command.chord.matches(event)) out.push_back(command.action);
  }
}

}  // namespace

std::shared_ptr<View> Window::modalView() const {
  // Looks only at direct subviews of the window, so a modal view placed deeper is not found.
  const auto& list = subviews();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const auto& view = *it;
    // Still while it fades out: a key pressed then must not reach what it covers.
    if (view->isModal() && !view->isHidden()) return view;
  }
  return nullptr;
}

void Window::resetKeys() {
  modifiers_ = KeyModifierNone;
  // With no shortcut held, typeText passes text on again even if the key's release did not arrive.
  shortcutHeld_.reset();
}

bool Window::handleKey(const KeyEvent& event) {
  return event.pressed ? keyPressed(event) : keyReleased(event);
}

bool Window::keyPressed(const KeyEvent& event) {
  // A handler may drop the last outside reference to the window, so it is kept alive until the
  // call returns.
  auto keep = shared_from_this();
  if (unsigned own = modifierOfKey(event.key)) {
    // The key's own bit is added here and taken off in keyReleased, so the result is the same
    // whether or not the event already counts it. Shift pressed with modifiers 0 gives Shift.
    modifiers_ = event.modifiers | own;
  } else {
    modifiers_ = event.modifiers;
    if (event.isShortcut()) {
      shortcutHeld_ = event;
    } else {
      shortcutHeld_.reset();
    }
  }
  // Key state is updated first, so it stays right even when the interceptor takes the event.
  if (keyInterceptor_ && keyInterceptor_(event)) return true;
  layoutIfNeeded();
  if (auto modal = modalView()) {
    deliverToModal(*modal, event);
    // Counts as handled even if the modal view did nothing with it, so the key cannot reach what
    // lies behind.
    return true;
  }
  // Shortcuts and function keys try key commands before the focused view, while other keys do so
  // after it. A plain letter with a command is thus still offered first to a field being edited.
  const bool shortcut = event.isShortcut() || isFunctionKey(event.key);
  if (shortcut && runKeyCommand(event)) return true;
  // The walk stops below the window, whose own handling comes last in handleOwnKey.
  for (auto v = firstResponder(); v && v.get() != this; v = v->superview()) {
    if (v->keyDown(event)) return true;
  }
  if (!shortcut && runKeyCommand(event)) return true;
  return handleOwnKey(event);
}

bool Window::keyReleased(const KeyEvent& event) {
  auto keep = shared_from_this();
  modifiers_ = event.modifiers & ~modifierOfKey(event.key);
  if (shortcutHeld_ && sameKey(*shortcutHeld_, event)) shortcutHeld_.reset();
  if (keyInterceptor_ && keyInterceptor_(event)) return true;
  for (auto v = firstResponder(); v && v.get() != this; v = v->superview()) {
    if (v->keyUp(event)) return true;
  }
  return false;
}

void Window::pressKey(const KeyChord& chord) {
  KeyEvent event = chord.press();
  handleKey(event);
  event.pressed = false;
  handleKey(event);
}

void Window::deliverToModal(View& modal, const KeyEvent& event) {
  auto responder = firstResponder();
  // Escape is the dialog's, even while one of its fields is edited.
  if (responder && responder->isDescendantOf(&modal) && !event.is(Key::Escape)) {
    // From the focused view up to, but not including, the modal view, which gets its turn below.
    for (auto v = responder; v && v.get() != &modal; v = v->superview()) {
      if (v->keyDown(event)) return;
    }
  }
  if (modal.keyDown(event)) return;
  // Tab is left until nothing in the dialog wants it; moveFocus then stays within the modal view.
  if (event.is(Key::Tab) || event.is(Key::Tab, KeyModifierShift)) {
    moveFocus((event.modifiers & KeyModifierShift) == 0);
  }
}

bool Window::runKeyCommand(const KeyEvent& event) {
  std::vector<std::function<bool()>> matching;
  // Actions are gathered before the first one runs, since an action may add or remove views. One
  // that returns false leaves the key to the next.
  collectKeyCommands(std::static_pointer_cast<View>(shared_from_this()), event, matching);
  for (const auto& action : matching) {
    if (action()) return true;
  }
  return false;
}

bool Window::handleOwnKey(const KeyEvent& event) {
  if (event.is(Key::Tab) || event.is(Key::Tab, KeyModifierShift)) {
    moveFocus((event.modifiers & KeyModifierShift) == 0);
    return true;
  }
  if (event.is(Key::Escape)) {
    auto responder = firstResponder();
    // False tells the caller that Escape is free for another use when nothing is being edited.
    if (!responder) return false;
    responder->resignFirstResponder();
    return true;
  }
  // A view that takes typed text without keys of its own hears Return as a typed line break and
  // Backspace as a deletion, as text input sends them.
  if (event.is(Key::Return) || event.is(Key::Backspace)) {
    auto responder = firstResponder();
    if (!responder) return false;
    if (event.key == Key::Return) {
      responder->insertText("\n");
    } else {
      responder->deleteBackward();
    }
    return true;
  }
  // A paste with nothing focused starts editing where typing would, and pastes there.
  if (!firstResponder() &&
      (event.isCharacter('v', KeyModifierControl) || event.is(Key::Insert, KeyModifierShift))) {
    auto target = beginDefaultEditing();
    // The new responder gets the same key event, so the paste itself is done by its own keyDown.
    return target && target->keyDown(event);
  }
  // These keys scroll only without modifiers.
  if (event.chordModifiers() == 0 && (event.key == Key::PageUp || event.key == Key::PageDown ||
                                      event.key == Key::Home || event.key == Key::End)) {
    return scrollByKey(event.key);
  }
  return false;
}

bool Window::moveFocus(bool forward) {
  auto keep = shared_from_this();
  auto modal = modalView();
  View& scope = modal ? *modal : static_cast<View&>(*this);
  auto current = firstResponder();
  if (current) {
    for (auto v = current->superview(); v && v.get() != this; v = v->superview()) {
      // Told before the chain is collected, so whatever a container changes in answer is taken
      // into account.
      v->willMoveFocus(*current, forward);
    }
  }
  auto chain = FocusChain::collect(*this, scope);
  // Set before a view takes the focus, because setFirstResponder reads it to decide whether to
  // show the ring.
  focusRingShown_ = true;
  const View* from = current.get();
  // A view that refuses the focus becomes the starting point for the next try, and the count keeps
  // this from going round forever. With A, B and C from A, a refusal by B leads on to C.
  for (size_t tries = 0; tries < chain.size(); ++tries) {
    auto next = FocusChain::next(chain, from, forward);
    // Coming back to the current view counts as success: it keeps the focus and gets the ring.
    if (next == current || next->becomeFirstResponder()) {
      showFocusRingOn(next);
      // Every scroll view that holds it shows it whole, with its ring, the innermost first.
      Rect shown = next->bounds().unionWith(next->focusRingRect());
      for (auto v = next->superview(); v; v = v->superview()) {
        if (auto* scroll = dynamic_cast<ScrollView*>(v.get())) {
          // Converted afresh for each scroll view, since scrolling an inner one moves the view
          // within the outer ones.
          scroll->scrollRectToVisible(next->convertRectToView(shown, scroll));
        }
      }
      return true;
    }
    from = next.get();
  }
  // No view took the focus, so the ring goes to the one that had it, or away if there was none.
  showFocusRingOn(current);
  return false;
}

bool Window::scrollByKey(Key key) {
  // The wheel's path, from what holds the focus or else from the middle of the window.
  Point at = bounds().center();
  if (auto responder = firstResponder(); responder && responder->window() == this) {
    for (auto v = responder->superview(); v; v = v->superview()) {
      // The focused view sets the place only if a scroll view holds it; otherwise the middle of
      // the window is used.
      if (dynamic_cast<ScrollView*>(v.get()) != nullptr) {
        at = responder->convertPointToWindow(responder->bounds().center());
        break;
      }
    }
  }
  double page = bounds().height() * 0.8;
  for (auto v = hitTest(at, nullptr); v; v = v->superview()) {
    if (auto* scroll = dynamic_cast<ScrollView*>(v.get()); scroll && scroll->isScrollEnabled()) {
      // One line step of the old page stays in sight, and a very low scroll view still moves by a
      // full step. Without a scroll view the page is 0.8 of the window, so 480 for a height of
      // 600.
      page = std::max(ScrollView::kLineStep, scroll->bounds().height() - ScrollView::kLineStep);
      break;
    }
  }
  constexpr double kToEnd = 1e7;
  switch (key) {
    case Key::PageUp:
      return scrollWheel(at, 0, -page);
    case Key::PageDown:
      return scrollWheel(at, 0, page);
    case Key::Home:
      return scrollWheel(at, 0, -kToEnd);
    case Key::End:
      return scrollWheel(at, 0, kToEnd);
    default:
      return false;
  }
}

void Window::middleClick(Point location) {
  auto keep = shared_from_this();
  layoutIfNeeded();
  for (auto v = hitTest(location, nullptr); v; v = v->superview()) {
    // The first view that takes the paste ends the walk; each gets the point in its own
    // coordinates.
    if (v->pastePrimarySelection(v->convertPointFromWindow(location))) return;
  }
}

bool Window::scrollWheel(Point location, double dx, double dy) {
  layoutIfNeeded();
  for (auto v = hitTest(location, nullptr); v; v = v->superview()) {
    if (auto* handler = dynamic_cast<ScrollWheelHandler*>(v.get())) {
      // A handler that declines leaves the view's ordinary scrolling, if it has any, and then its
      // ancestors to be tried.
      if (handler->handleScrollWheel(v->convertPointFromWindow(location), dx, dy)) return true;
    }
    auto* scroll = dynamic_cast<ScrollView*>(v.get());
    if (scroll == nullptr || !scroll->isScrollEnabled()) continue;
    Point before = scroll->contentOffset();
    scroll->scrollBy(dx, dy);
    // An inner scroll view already at its end does not move, so the wheel goes on to the one
    // around it.
    if (!(scroll->contentOffset() == before)) return true;
  }
  return false;
}

void Window::drawWindow(cairo_t* cr) {
  layoutIfNeeded();
  // Cleared after layout, whose requests this frame covers, and before drawing, so that a request
  // made while drawing survives for the next frame.
  needsRedraw_ = false;
  dirty_.clear();
  drawnWhileAnimating_ = ViewAnimator::shared().hasRunningAnimations();
  render(cr);
  drawFocusRings(cr);
}

// Shifts the pixels of a moved area directly on the surface. False means it cannot be done here
// and the area has to be drawn. True puts the part that now has its right picture in `moved`,
// which may be empty.
bool Window::movePixels(cairo_t* cr, double pixelsPerPoint, const DirtyRegion::Move& move,
                        Rect& moved) {
  cairo_surface_t* target = cairo_get_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  cairo_format_t format = cairo_image_surface_get_format(target);
  // Both formats use four bytes for each pixel, which the row copy counts on.
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Points must map to pixels by the scale alone, or the positions worked out below would miss the
  // drawn content.
  if (m.xx != pixelsPerPoint || m.yy != pixelsPerPoint || m.xy != 0 || m.yx != 0 || m.x0 != 0 ||
      m.y0 != 0) {
    return false;
  }
  double dx = move.delta.x * pixelsPerPoint, dy = move.delta.y * pixelsPerPoint;
  // Only whole pixels can be copied. At a scale of 1.5 a move of 2 points is 3 pixels and works; a
  // move of 1 point does not.
  if (std::abs(dx - std::round(dx)) > 1e-6 || std::abs(dy - std::round(dy)) > 1e-6) return false;
  const int shiftX = static_cast<int>(std::lround(dx)), shiftY = static_cast<int>(std::lround(dy));
  // The whole pixels of the area; the pixels its edges cut are drawn again.
  const int width = cairo_image_surface_get_width(target);
  const int height = cairo_image_surface_get_height(target);
  auto inward = [&](double points, bool up) {
    double pixels = points * pixelsPerPoint;
    // The small margin keeps rounding errors from costing a pixel. At scale 2, edges at 0.5 and
    // 10.25 give pixels 1 to 20, leaving out the half pixel at the end.
    return static_cast<int>(up ? std::ceil(pixels - 1e-6) : std::floor(pixels + 1e-6));
  };
  const int x0 = std::max(0, inward(move.area.minX(), true));
  const int y0 = std::max(0, inward(move.area.minY(), true));
  const int x1 = std::min(width, inward(move.area.maxX(), false));
  const int y1 = std::min(height, inward(move.area.maxY(), false));
  // The pixels that get a picture from before: those whose source lies in the area too.
  const int dx0 = std::max(x0, x0 + shiftX), dx1 = std::min(x1, x1 + shiftX);
  const int dy0 = std::max(y0, y0 + shiftY), dy1 = std::min(y1, y1 + shiftY);
  // Moved by more than its own size: nothing old can be reused, but the caller can still go on and
  // draw the whole area.
  if (dx0 >= dx1 || dy0 >= dy1) {
    moved = Rect();
    return true;
  }
  // Cairo needs the flush before its pixels are touched directly, and the dirty mark after the
  // copy, or it may go on using old contents.
  cairo_surface_flush(target);
  unsigned char* data = cairo_image_surface_get_data(target);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(target));
  const size_t rowBytes = static_cast<size_t>(dx1 - dx0) * 4;
  auto copyRow = [&](int y) {
    // memmove, because source and target overlap in a purely sideways shift.
    std::memmove(
        data + static_cast<size_t>(y) * stride + static_cast<size_t>(dx0) * 4,
        data + static_cast<size_t>(y - shiftY) * stride + static_cast<size_t>(dx0 - shiftX) * 4,
        rowBytes);
  };
  // Rows in the order that reads each before it is written over.
  if (shiftY > 0) {
    // Moving down by 2, row 9 takes row 7 before row 7 takes row 5; from the top, row 7 would be
    // lost first.
    for (int y = dy1 - 1; y >= dy0; --y) copyRow(y);
  } else {
    for (int y = dy0; y < dy1; ++y) copyRow(y);
  }
  cairo_surface_mark_dirty_rectangle(target, dx0, dy0, dx1 - dx0, dy1 - dy0);
  moved = Rect(dx0 / pixelsPerPoint, dy0 / pixelsPerPoint, (dx1 - dx0) / pixelsPerPoint,
               (dy1 - dy0) / pixelsPerPoint);
  return true;
}

Rect Window::drawDirtyRect(cairo_t* cr, double pixelsPerPoint) {
  layoutIfNeeded();
  if (pixelsPerPoint <= 0) pixelsPerPoint = 1;
  DirtyRegion dirty = std::move(dirty_);
  // After a frame with moving views the gathered parts do not tell what has changed on the
  // surface, so everything is drawn. This reads the flag from the last frame, before it is set for
  // this one.
  if (drawnWhileAnimating_) {
    dirty.clear();
    dirty.add(bounds());
  }
  needsRedraw_ = false;
  dirty_.clear();
  drawnWhileAnimating_ = ViewAnimator::shared().hasRunningAnimations();
  // Content that moved is moved on the surface when it can be, and only the rest of its area is
  // drawn: what the move uncovered and the pixels its edges cut.
  Rect changed;
  if (std::optional<DirtyRegion::Move> move = dirty.takeMove()) {
    Rect moved;
    if (movePixels(cr, pixelsPerPoint, *move, moved)) {
      changed = move->area;
      // What is left of the area around the moved pixels; if none could be kept, that is the whole
      // area.
      for (const Rect& part : DirtyRegion::outside(move->area, moved)) dirty.add(part);
    } else {
      dirty.add(move->area);
    }
  }
  // Whole pixels, so that the edges of each part are drawn exactly as in a full drawing.
  Rect drawn;
  cairo_save(cr);
  for (const Rect& rect : dirty.rects()) {
    // Edges go outward: at scale 2, a part from 10.3 to 15.2 becomes 10 to 15.5.
    double x0 = std::floor(rect.minX() * pixelsPerPoint) / pixelsPerPoint;
    double y0 = std::floor(rect.minY() * pixelsPerPoint) / pixelsPerPoint;
    double x1 = std::ceil(rect.maxX() * pixelsPerPoint) / pixelsPerPoint;
    double y1 = std::ceil(rect.maxY() * pixelsPerPoint) / pixelsPerPoint;
    Rect part = Rect(x0, y0, x1 - x0, y1 - y0).intersection(bounds());
    if (part.isEmpty()) continue;
    cairo_rectangle(cr, part.x(), part.y(), part.width(), part.height());
    drawn = drawn.isEmpty() ? part : drawn.unionWith(part);
  }
  if (!drawn.isEmpty()) {
    // The parts form one path and so one clip, and the views are drawn once however many parts
    // there are. With no parts, both steps are skipped.
    cairo_clip(cr);
    render(cr);
    drawFocusRings(cr);
  }
  cairo_restore(cr);
  // The result bounds whatever changed on the surface, including pixels that were moved and not
  // drawn, so a host that copies just this rectangle misses nothing. It is empty if nothing
  // changed.
  if (changed.isEmpty()) return drawn;
  return drawn.isEmpty() ? changed : changed.unionWith(drawn);
}

std::shared_ptr<Image> Window::snapshot() {
  // The picture is made at the window's own scale, with layout brought up to date by drawWindow.
  ImageContext context(bounds().size, true, scale_);
  drawWindow(context.cairo());
  return context.takeImage();
}

}  // namespace ui
