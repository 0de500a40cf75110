#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Task.h"
#include "ui/Clipboard.h"
#include "ui/DirtyRegion.h"
#include "ui/IdleQueue.h"
#include "ui/Image.h"
#include "ui/KeyEvent.h"
#include "ui/Keyboard.h"
#include "ui/Touch.h"
#include "ui/View.h"

namespace ui {

class ScrollView;
class ViewController;

// The root of the view tree: the phone's screen of 320 x 568 points, drawn at a scale (pixels
// per point). It turns pointer input into touches for the views and gesture recognisers, keys
// and text into input for the view with the keyboard focus (see keyDown), and tells its host
// when it must be drawn again. Main loop only.
//
//   auto window = std::make_shared<Window>();
//   window->setRootViewController(navigationController);
//   window->touchDown({100, 200}); window->touchUp({100, 200});
//   auto picture = window->snapshot();
class Window : public View {
 public:
  AccessibilityRole accessibilityRole() const override { return AccessibilityRole::Frame; }
  static constexpr Size kScreenSize{320, 568};
  // How long a touch inside a scroll view is held back before its view hears of it, so that a
  // drag does not first light up the button or row it began on.
  static constexpr double kTouchDelay = 0.15;

  explicit Window(Size size = kScreenSize, double scale = 2);
  ~Window() override;

  Window* asWindow() override { return this; }
  // The window that alerts appear in: the last one made key (held weakly).
  void makeKeyWindow();
  static std::shared_ptr<Window> keyWindow();
  // The controller whose view fills the window (held strongly), or nullptr. Setting another one
  // tells, in order: the old root viewWillDisappear(false), the new root viewWillAppear(false)
  // (its view loaded by then); then the old root's view leaves the window and the new root's
  // view, sized to the window and resizing with it, takes its place among the window's subviews
  // (on top when there was none); then the old root viewDidDisappear(false) and the new root
  // viewDidAppear(false). Setting the root it already has does nothing; nullptr removes it.
  const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
  void setRootViewController(std::shared_ptr<ViewController> controller);

  double scale() const { return scale_; }
  void setScale(double scale);

  // Keyboard focus: the first responder. setFirstResponder only records it (and tells the focus
  // observers): views move focus with becomeFirstResponder and resignFirstResponder, which also
  // drive the keyboard.
  std::shared_ptr<View> firstResponder() const { return firstResponder_.lock(); }
  void setFirstResponder(const std::shared_ptr<View>& view);
  // Told after every change of the first responder, with the new one (null for none): the one
  // place where focus changes can be followed (a screen reader's bridge). The id removes it.
  using FocusObserver = std::function<void(const std::shared_ptr<View>& focused)>;
  uint64_t addFocusObserver(FocusObserver observer);
  void removeFocusObserver(uint64_t id);
  // Moves the focus to the next (or previous) control of the focus chain (FocusChain), within
  // the modal view while one shows, going round at the ends, and shows the focus ring on it;
  // scroll views that hold it scroll to show it whole. False when no control took the focus.
  bool moveFocus(bool forward);
  // Whether the focus ring shows: after the keyboard moved the focus, until a touch begins.
  bool showsFocusRing() const { return focusRingShown_; }
  // A view's ring came or went (View::setShowsFocusRing): its place is drawn again.
  void focusRingChanged(View& view);
  // The modal view that holds the keyboard now (the frontmost one in the window, fading out
  // included), or null.
  std::shared_ptr<View> modalView() const;
  // The simulated on-screen keyboard of this window.
  Keyboard& keyboard() { return keyboard_; }

  // Something visible changed; the host draws the window again. The listener (the host's wake-up)
  // runs on each change from clean to dirty. setNeedsRedraw asks for the whole window,
  // setNeedsRedrawInRect for a part of it (in window points; nothing when it lies outside).
  void setNeedsRedraw();
  void setNeedsRedrawInRect(const Rect& rect);
  bool needsRedraw() const { return needsRedraw_; }
  // The union of the parts asked for since the last drawing, within the window; empty when
  // nothing is pending.
  Rect dirtyRect() const { return dirty_.bounds(); }
  // A view whose content moved by `delta` points (a scroll view's bounds moved by -delta) asks
  // whether the window can move what it drew of it instead of drawing it again: it can when the
  // view clips, has an opaque plain background, nothing else is drawn over it and no view on its
  // way up is faded, masked or rounded. Then the window takes the move (what the move uncovers
  // is drawn at the next drawing, and the pixels are moved on the surface when they can be) and
  // this returns true; otherwise nothing happens and the view asks to be drawn again itself.
  bool moveDrawnContent(const View& view, Point delta);
  void setRedrawListener(std::function<void()> listener) { redrawListener_ = std::move(listener); }

  // For the host, once per frame: true when some view in the window animates its content or a
  // redraw is pending, so that the host keeps its frames coming. A content animation marks the
  // window for redrawing only on the frames where a view's picture changed
  // (View::contentChangedSinceDraw); the host draws when needsRedraw() is true.
  bool wantsFrame();

  // Work for quiet moments (cells made ahead of scrolling and the like).
  IdleQueue& idleQueue() { return idleQueue_; }
  // For the host when it would otherwise wait for input: runs one step of the idle queue, unless
  // a frame is due (a redraw is pending). Returns whether a step ran.
  bool runIdleStep();

  // Pointer input in window points, one touch at a time. A touch that begins outside the first
  // responder (and outside the drawn keyboard) first ends its editing. A touch goes to the view
  // hit when it began. Inside a scroll view (one that delays content touches) the view hears of it
  // only after kTouchDelay without a scroll, or at lift-off for a quick tap; a touch that moves
  // more than ScrollView::kScrollSlop points becomes a drag of the innermost scroll view: the view
  // gets touchesCancelled if it had heard of the touch, and the scroll view follows the finger
  // until lift-off. Otherwise, on lift-off the deepest tap recogniser on that view's chain that
  // recognises the tap wins (an enabled control with actions below it keeps the tap), the touched
  // view then gets touchesCancelled instead of touchesEnded, and the recogniser's action runs.
  void touchDown(Point location);
  void touchMove(Point location);
  void touchUp(Point location);
  void cancelTouch();
  bool isTouching() const { return touch_ != nullptr; }
  // A touch down and up at one point.
  void tap(Point location);

  // A key pressed or released on the physical keyboard. One path for every key press:
  //  1. the key interceptor (a screen reader's registry), which may consume it;
  //  2. while a modal view shows, that view alone: Escape to it first, other keys to the focused
  //     view inside it (and up to it), then to it (its Return, Escape and arrows); Tab and
  //     Shift+Tab move the focus among its controls; no key reaches what lies under it;
  //  3. a shortcut (Ctrl, Alt or Super held, or a function key) of the views shown
  //     (View::addKeyCommand);
  //  4. the first responder, then up its superviews (View::keyDown), each saying whether it
  //     handled the key;
  //  5. the other key commands of the views shown (Escape closing a panel);
  //  6. the window's own keys: Tab and Shift+Tab move the focus (moveFocus), Escape takes the
  //     focus away (editing ends), Return and Backspace reach the first responder as typed text
  //     does (insertText("\n"), deleteBackward), a paste (Ctrl+V, Shift+Insert) with nothing
  //     focused starts editing in the default text responder as typing does and pastes there,
  //     PageUp, PageDown, Home and End scroll the scroll view that holds the focus, else the one in
  //     the middle of the window.
  // Releases go to the interceptor and then only to the focused view and its superviews (keyUp).
  // Returns whether the key was used.
  bool handleKey(const KeyEvent& event);
  // A press and release of `chord`, through handleKey.
  void pressKey(const KeyChord& chord);
  // Sees every key first (press and release); returning true consumes it.
  using KeyInterceptor = std::function<bool(const KeyEvent& event)>;
  void setKeyInterceptor(KeyInterceptor interceptor) { keyInterceptor_ = std::move(interceptor); }
  // The modifiers held now, as the last key (or the host) said.
  unsigned keyModifiers() const { return modifiers_; }
  void setKeyModifiers(unsigned modifiers) { modifiers_ = modifiers; }
  // Forgets keys held (the window lost the keyboard; their releases will not come).
  void resetKeys();

  // Text typed, for the first responder. Printable text typed while there is none starts
  // editing in the default text responder (as a chat window does), when a tap on it would reach
  // it and it agrees to become first responder; otherwise the input is dropped. While a modal
  // view shows, only a first responder inside it gets text. Text that comes from a key pressed
  // with Ctrl, Alt or Super (while it is held) is dropped: such a key never types.
  void typeText(const std::string& text);
  // The keys, through handleKey.
  void pressReturn();
  void pressBackspace();
  void pressEscape();
  // Text an input method is composing (a dead key's accent, syllables before their characters
  // are chosen), shown by the first responder until typeText commits the result; an empty text
  // ends the composition. Starts editing like printable text does.
  void setMarkedText(const std::string& text) override;
  // The view that printable text starts editing in when nothing has focus (held weakly).
  void setDefaultTextResponder(const std::shared_ptr<View>& view) { defaultResponder_ = view; }
  std::shared_ptr<View> defaultTextResponder() const { return defaultResponder_.lock(); }

  // A middle click at `location`: the view under it, or one of its superviews, pastes the
  // primary selection there (View::pastePrimarySelection). Nothing under a modal view.
  void middleClick(Point location);
  // The desktop's clipboard (a MemoryClipboard until the host gives its own); never null.
  const std::shared_ptr<Clipboard>& clipboard() const { return clipboard_; }
  void setClipboard(std::shared_ptr<Clipboard> clipboard);

  // A mouse-wheel step of `dx`, `dy` points at `location`: the innermost scroll view under the
  // point that can still move that way scrolls (positive dy shows content further down).
  // Returns whether one did.
  bool scrollWheel(Point location, double dx, double dy);

  // Lays out what asked for layout and draws the whole window with `cr` in points.
  void drawWindow(cairo_t* cr);
  // Lays out what asked for layout and draws only the dirty part, widened to whole pixels at
  // `pixelsPerPoint`, with `cr` in points onto what was drawn before. Content that moved is moved
  // on `cr`'s image surface (when it is one, drawn at `pixelsPerPoint` without a translation, and
  // the move is a whole number of pixels) and only what the move uncovered is drawn. Returns the
  // part of the surface that changed, in points (empty when nothing was pending).
  Rect drawDirtyRect(cairo_t* cr, double pixelsPerPoint);
  // Draws the window into a new image at its scale.
  std::shared_ptr<Image> snapshot();

 private:
  void deliverBegan(const std::shared_ptr<Touch>& touch);

  // The responder that keyboard input goes to, made first responder for `text` when needed.
  std::shared_ptr<View> responderForTyping(const std::string& text);
  // Makes the default text responder first responder, when a tap on it would reach it.
  std::shared_ptr<View> beginDefaultEditing();
  void deliverToModal(View& modal, const KeyEvent& event);
  // Runs the first key command shown that matches `event` (shortcuts or plain keys) and acts.
  bool runKeyCommand(const KeyEvent& event);
  bool handleOwnKey(const KeyEvent& event);
  bool keyPressed(const KeyEvent& event);
  bool keyReleased(const KeyEvent& event);
  // Scrolls what holds the focus (else what is under the window's middle) by a page or to an end.
  bool scrollByKey(Key key);
  void showFocusRingOn(const std::shared_ptr<View>& view);
  // The part of the window where `view`'s ring shows: its ring rectangle cut by the window and
  // every ancestor; empty when it does not show.
  Rect focusRingArea(const View& view, Rect* ring) const;
  // Draws the rings of the views that show one over everything else.
  void drawFocusRings(cairo_t* cr);

  double scale_;
  std::weak_ptr<View> firstResponder_;
  std::map<uint64_t, FocusObserver> focusObservers_;
  uint64_t nextFocusObserver_ = 1;
  bool focusRingShown_ = false;
  std::weak_ptr<View> focusRingView_;
  // Every view whose ring shows (the focused view's, a dialog's pick).
  std::vector<std::weak_ptr<View>> ringViews_;
  KeyInterceptor keyInterceptor_;
  unsigned modifiers_ = KeyModifierNone;
  // A key pressed with Ctrl, Alt or Super and not yet released: the text it sends is dropped.
  std::optional<KeyEvent> shortcutHeld_;
  std::shared_ptr<Clipboard> clipboard_;
  std::weak_ptr<View> defaultResponder_;
  // Moves the pixels of `move` on `cr`'s surface; false when they cannot be moved exactly.
  static bool movePixels(cairo_t* cr, double pixelsPerPoint, const DirtyRegion::Move& move,
                         Rect& moved);
  void markDirty();

  bool needsRedraw_ = true;
  DirtyRegion dirty_;
  bool drawnWhileAnimating_ = false;
  std::function<void()> redrawListener_;
  std::shared_ptr<Touch> touch_;
  // The scroll view the touch may turn into a drag of, whether the touched view has heard of the
  // touch, whether it became a drag, and the delayed delivery.
  std::weak_ptr<ScrollView> touchScroll_;
  bool touchDelivered_ = false;
  bool touchScrolls_ = false;
  platform::TaskHandle delivery_;
  Keyboard keyboard_{*this};
  IdleQueue idleQueue_;
  std::shared_ptr<ViewController> root_;
};

}  // namespace ui
