#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Task.h"
#include "ui/DirtyRegion.h"
#include "ui/IdleQueue.h"
#include "ui/Image.h"
#include "ui/Keyboard.h"
#include "ui/Touch.h"
#include "ui/View.h"

namespace ui {

class ScrollView;
class ViewController;

// The root of the view tree: the phone's screen of 320 x 568 points, drawn at a scale (pixels
// per point). It turns pointer input into touches for the views and gesture recognisers, keys
// into text for the first responder, and tells its host when it must be drawn again.
// Main loop only.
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

  // Keyboard focus. setFirstResponder only records it: views move focus with
  // becomeFirstResponder and resignFirstResponder, which also drive the keyboard.
  std::shared_ptr<View> firstResponder() const { return firstResponder_.lock(); }
  void setFirstResponder(const std::shared_ptr<View>& view);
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

  // Keyboard input for the first responder. Printable text typed while there is none starts
  // editing in the default text responder (as a chat window does), when a tap on it would reach
  // it and it agrees to become first responder; otherwise the input is dropped.
  void typeText(const std::string& text);
  void pressReturn();
  void pressBackspace();
  // Escape: the first responder lets go (editing ends).
  void pressEscape();
  // Text an input method is composing (a dead key's accent, syllables before their characters
  // are chosen), shown by the first responder until typeText commits the result; an empty text
  // ends the composition. Starts editing like printable text does.
  void setMarkedText(const std::string& text);
  // The view that printable text starts editing in when nothing has focus (held weakly).
  void setDefaultTextResponder(const std::shared_ptr<View>& view) { defaultResponder_ = view; }
  std::shared_ptr<View> defaultTextResponder() const { return defaultResponder_.lock(); }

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

  double scale_;
  std::weak_ptr<View> firstResponder_;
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
