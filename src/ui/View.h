#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

#include "ui/AccessibilityRole.h"
#include "ui/Color.h"
#include "ui/Geometry.h"
#include "ui/KeyEvent.h"
#include "ui/Touch.h"
#include "ui/ViewAnimator.h"

namespace ui {

class GestureRecognizer;
class Layer;
class ViewController;
class Window;

// How a view's frame follows a change of its superview's size.
enum AutoresizingMask : unsigned {
  AutoresizingNone = 0,
  FlexibleLeftMargin = 1 << 0,
  FlexibleWidth = 1 << 1,
  FlexibleRightMargin = 1 << 2,
  FlexibleTopMargin = 1 << 3,
  FlexibleHeight = 1 << 4,
  FlexibleBottomMargin = 1 << 5,
};

// How content (an image) is placed in a view's bounds.
enum class ContentMode {
  ScaleToFill,
  ScaleAspectFit,
  ScaleAspectFill,
  Redraw,
  Center,
  Top,
  Bottom,
  Left,
  Right,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
};

// How a view takes the window's keyboard focus: not at all, when Tab walks to it, when it is
// tapped (the view takes focus itself then), or both.
enum class FocusPolicy { None, Tab, Click, Both };

// A key that runs an action while its view shows (View::addKeyCommand).
struct KeyCommand {
  KeyChord chord;
  // Whether it acted; a command that did not leaves the key to others.
  std::function<bool()> action;
};

// What an accessible element is, for screen readers (bits may be combined).
enum AccessibilityTraits : uint64_t {
  AccessibilityTraitNone = 0,
  AccessibilityTraitButton = 1 << 0,
  AccessibilityTraitLink = 1 << 1,
  AccessibilityTraitImage = 1 << 2,
  AccessibilityTraitSelected = 1 << 3,
  AccessibilityTraitStaticText = 1 << 6,
  AccessibilityTraitNotEnabled = 1 << 8,
  AccessibilityTraitUpdatesFrequently = 1 << 9,
  AccessibilityTraitSearchField = 1 << 10,
  AccessibilityTraitHeader = 1 << 16,
  // A button that stays on or off (a switch), read as a toggle.
  AccessibilityTraitToggleButton = 1 << 17,
};

// A rectangle of the screen that draws itself and its subviews, lays them out, and takes
// touches. Frames are in the superview's coordinates, bounds in the view's own; subviews are
// drawn in order, the last on top, and hit front to back. The superview is a weak reference.
// Views are made with std::make_shared (they hand out shared references to themselves).
// Main loop only.
//
//   auto view = std::make_shared<View>(Rect(0, 0, 320, 44));
//   view->setAutoresizingMask(FlexibleWidth | FlexibleBottomMargin);
//   window->addSubview(view);
class View : public std::enable_shared_from_this<View> {
 public:
  explicit View(const Rect& frame = Rect());
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Animation blocks: changes of center, bounds (and frame), alpha and background colour made in
  // `animations` animate (see ViewAnimator). The completion runs on the main run loop.
  static void animateWithDuration(double duration, const std::function<void()>& animations,
                                  ViewAnimator::Completion completion = {});
  static void animateWithDuration(double duration, double delay, unsigned options,
                                  const std::function<void()>& animations,
                                  ViewAnimator::Completion completion = {});
  // The older form: changes between begin and commit animate (0.2 s, ease in and out, unless
  // set otherwise in between).
  static void beginAnimations();
  static void setAnimationDuration(double seconds);
  static void setAnimationDelay(double seconds);
  static void setAnimationCurve(AnimationCurve curve);
  static void setAnimationBeginsFromCurrentState(bool value);
  static void commitAnimations();

  // Geometry. The frame is derived from the center and the bounds' size; setting a frame or
  // bounds of a new size resizes the subviews by their masks and asks for layout.
  Rect frame() const;
  void setFrame(const Rect& frame);
  const Rect& bounds() const { return bounds_; }
  void setBounds(const Rect& bounds);
  Point center() const { return center_; }
  void setCenter(Point center);

  // The hierarchy.
  std::shared_ptr<View> superview() const;
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // Adds `view` on top (moving it from any other superview). Adding a view to itself or to one
  // of its own subviews is ignored.
  void addSubview(const std::shared_ptr<View>& view);
  // Inserts at `index` (clamped to the number of subviews).
  void insertSubview(const std::shared_ptr<View>& view, size_t index);
  void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
  void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
  void bringSubviewToFront(const View* view);
  void sendSubviewToBack(const View* view);
  void removeFromSuperview();
  bool isDescendantOf(const View* view) const;
  // The window at the root of this view's hierarchy, or nullptr.
  Window* window() const;

  // This view or the first descendant (depth first, in subview order) with `tag`.
  std::shared_ptr<View> viewWithTag(long tag);
  // This view or the first descendant (depth first, in subview order) whose accessibility label
  // is `label` and that a person can see: neither it nor any ancestor (above this view too) is
  // hidden or nearly transparent (alpha 0.01 or less). nullptr when none, or `label` is empty.
  // Whether the view lies within the window's bounds or is covered is not considered.
  std::shared_ptr<View> viewWithAccessibilityLabel(const std::string& label);
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }

  // Appearance.
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  double alpha() const { return alpha_; }
  void setAlpha(double alpha);
  const Color& backgroundColor() const { return backgroundColor_; }
  // Virtual so that a view may keep a colour of its own whatever it is given.
  virtual void setBackgroundColor(const Color& color);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool clips);
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);
  // A layer whose alpha masks this view and its subviews: where the mask is opaque the view
  // shows, where it is clear or absent the view does not. The mask lies in the view's bounds'
  // coordinates (so it moves with a scroll view's content unless moved back). nullptr: no mask.
  const std::shared_ptr<Layer>& maskLayer() const { return mask_; }
  void setMaskLayer(std::shared_ptr<Layer> mask);

  // Layout.
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool value) { autoresizesSubviews_ = value; }
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays out this view, if asked, and then its subviews, if asked.
  void layoutIfNeeded();
  // Where a subclass places its subviews; the default does nothing.
  virtual void layoutSubviews() {}
  // The size that fits best within `size`; the view's own size by default.
  virtual Size sizeThatFits(Size size) const;
  // Resizes the bounds to sizeThatFits(current size), keeping the frame's origin.
  void sizeToFit();

  // Drawing. The window draws again the part where something changed; setNeedsDisplay says this
  // view changed.
  void setNeedsDisplay();
  bool needsDisplay() const { return needsDisplay_; }
  // Draws the view's own content in its bounds' coordinates (the default draws nothing).
  virtual void drawRect(cairo_t* cr, const Rect& rect);
  // Draws this view and its subviews with `cr` in the superview's coordinates. A view whose
  // drawing (see drawnExtent) lies wholly outside the clip of `cr` is skipped.
  void render(cairo_t* cr);
  // Where this view and its subviews can draw, in its bounds' coordinates: its bounds, and unless
  // it clips to them, the extents of its shown subviews.
  Rect drawnExtent() const;

  // Coordinates.
  Point convertPointToView(Point point, const View* view) const;
  Point convertPointFromView(Point point, const View* view) const;
  Rect convertRectToView(const Rect& rect, const View* view) const;
  Point convertPointToWindow(Point point) const;
  Point convertPointFromWindow(Point point) const;

  // Touches. The deepest visible, interactive, not nearly transparent view that contains the
  // point, trying subviews front to back; nullptr when the point is outside.
  virtual std::shared_ptr<View> hitTest(Point point, const Event* event);
  virtual bool pointInside(Point point, const Event* event) const;
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  // The default passes touches on along the responder chain: to the controller whose view this
  // is, if any, else to the superview.
  virtual void touchesBegan(const TouchSet& touches, const Event* event);
  virtual void touchesMoved(const TouchSet& touches, const Event* event);
  virtual void touchesEnded(const TouchSet& touches, const Event* event);
  virtual void touchesCancelled(const TouchSet& touches, const Event* event);

  // A table row shows its state on its descendants through this hook, with true while the row is
  // highlighted or selected. A view with a highlighted look shows it; the result says whether the
  // row goes on into this view's subviews. A view that keeps its look apart from its row's
  // declines with false: the row then leaves it and its subviews alone.
  virtual bool showRowHighlight(bool highlighted) {
    (void)highlighted;
    return true;
  }

  // True when this view handles a tap itself, so that tap recognisers of its ancestors do not
  // take the tap from it (an enabled control with actions).
  virtual bool handlesTapsItself() const { return false; }

  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const GestureRecognizer* recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
    return recognizers_;
  }

  // Keyboard focus: the window's first responder is the view with focus. A view can become first
  // responder when its focus policy lets it (canBecomeFirstResponder; a subclass may ask more).
  // becomeFirstResponder asks, in order:
  // this view (canBecomeFirstResponder, shouldBecomeFirstResponder), then the current first
  // responder (shouldResignFirstResponder); when all agree the simulated keyboard hides if the
  // old responder used it and this view does not (its will-hide is posted while the old one is
  // still first responder), focus moves, the old responder hears didResignFirstResponder, this
  // view didBecomeFirstResponder, and the keyboard shows if this view uses it. resignFirstResponder
  // asks shouldResignFirstResponder, posts the keyboard's will-hide (still first responder),
  // drops focus and calls didResignFirstResponder. Both return whether the view ends up as asked.
  virtual bool canBecomeFirstResponder() const { return focusPolicy_ != FocusPolicy::None; }
  bool becomeFirstResponder();
  bool resignFirstResponder();
  bool isFirstResponder() const;
  // Whether the view types through the on-screen keyboard while it is first responder.
  virtual bool showsKeyboard() const { return false; }
  // Typed text ("\n" for the return key) and the delete key, for the first responder.
  virtual void insertText(const std::string& text) { (void)text; }
  virtual void deleteBackward() {}
  // The text an input method is composing, shown until insertText commits it ("" ends it).
  virtual void setMarkedText(const std::string& text) { (void)text; }

  // None for plain views; buttons and table rows take Tab, text fields and web views both.
  FocusPolicy focusPolicy() const { return focusPolicy_; }
  void setFocusPolicy(FocusPolicy policy) { focusPolicy_ = policy; }
  // Where this view and its subviews come in the order Tab walks: lower numbers first. A view
  // without an order of its own takes its nearest ancestor's (0 at the top); views of one order
  // keep the order of the view tree, depth first.
  std::optional<int> focusOrder() const { return focusOrder_; }
  void setFocusOrder(std::optional<int> order) { focusOrder_ = order; }
  // The subviews in the order Tab visits them: the subviews' own order unless the view reads
  // otherwise (a table, top to bottom).
  virtual std::vector<std::shared_ptr<View>> subviewsInFocusOrder() const { return subviews_; }
  // Told, on each ancestor of the focused view `from`, before Tab moves the focus on (or back): a
  // view that makes its content only where it shows (a table) brings what comes next into view.
  virtual void willMoveFocus(const View& from, bool forward) { (void)from, (void)forward; }
  // Keys go to the first responder and, while they are not handled, up its superviews
  // (Window::handleKey). Each answers whether it handled the key; the default handles none.
  virtual bool keyDown(const KeyEvent& event) { return (void)event, false; }
  virtual bool keyUp(const KeyEvent& event) { return (void)event, false; }
  // Runs `action` for a press of `chord` while this view shows in its window and nothing modal
  // covers it; a shortcut (with Ctrl, Alt or Super, or a function key) before the focused view
  // sees the key, any other key only when the focused view leaves it (Window::handleKey).
  void addKeyCommand(const KeyChord& chord, std::function<bool()> action);
  const std::vector<KeyCommand>& keyCommands() const { return keyCommands_; }
  // A middle click at `location` (in the view's coordinates): pastes the desktop's primary
  // selection there. The window offers it to the view under the pointer, then up its
  // superviews, until one takes it (true); the default takes none.
  virtual bool pastePrimarySelection(Point location) { return (void)location, false; }
  // True for a view that holds the keyboard while it shows (an alert's or a sheet's overlay): keys
  // go to it and what lies under it hears none (Window::handleKey).
  virtual bool isModal() const { return false; }
  // Whether the focus ring shows on this view: the window shows it on the focused view while
  // the keyboard moves the focus, and hides it when a touch begins. The window draws the rings
  // over everything else, where the view can show (inside its ancestors), by drawFocusRing.
  bool showsFocusRing() const { return focusRingShown_; }
  void setShowsFocusRing(bool shown);
  // Where the ring goes, in the view's coordinates: its bounds by default.
  virtual Rect focusRingRect() const { return bounds(); }
  // Draws the focus ring along `rect` (the view's coordinates, as focusRingRect gives it); the
  // default is a rounded blue ring inside it.
  virtual void drawFocusRing(cairo_t* cr, const Rect& rect) const;

  // Accessibility. An accessibility element is what a screen reader reads as one thing: its
  // label names it, its hint says what acting on it does, its traits say what it is; its
  // subviews are not read apart from it. A view that is not an element is read only through the
  // elements it holds (see accessibilityRole).
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label);
  const std::string& accessibilityHint() const { return accessibilityHint_; }
  void setAccessibilityHint(std::string hint);
  uint64_t accessibilityTraits() const { return accessibilityTraits_; }
  void setAccessibilityTraits(uint64_t traits);
  bool isAccessibilityElement() const { return accessibilityElement_; }
  void setIsAccessibilityElement(bool value);
  // What the view is to a screen reader. The default follows the traits (button, link, image,
  // search field, header, static text) and is None for a view without them; views of a kind of
  // their own (a window, a table, a field, an alert) say so. A view that is not an element
  // appears in a screen reader's tree only when its role is a container's (frame, table, table
  // cell, scroll pane, page tab list, alert).
  virtual AccessibilityRole accessibilityRole() const;
  // Gives a plain view a role of its own (an alert's panel); None: back to the default.
  void setAccessibilityRole(AccessibilityRole role);
  // Whether the view covers its siblings for a screen reader (a panel pulled over the screen):
  // while it shows, the views beside it (under it) are not read.
  bool accessibilityViewIsModal() const { return accessibilityViewIsModal_; }
  void setAccessibilityViewIsModal(bool modal);
  // The text a screen reader reads from the view, for views that show text (a label, a field).
  virtual std::string accessibilityText() const { return {}; }

  // True while the view still waits for content from elsewhere (a web page loading), so that a
  // scripted run can wait until what it shows has arrived.
  virtual bool isLoadingContent() const { return false; }

  // True while the view's content changes with time (a frame animation, a spinner), so that the
  // window host draws frames continuously.
  virtual bool animatesContent() const { return false; }
  // Asked by the window once per frame while the view animates: whether what it draws now
  // differs from what it drew last. A view whose animation shows the same picture for several
  // frames answers false then, and the window is not drawn again for it. The default: every
  // animated frame is new.
  virtual bool contentChangedSinceDraw() const { return animatesContent(); }

  // Hooks for subclasses.
  virtual void didAddSubview(View* subview) { (void)subview; }
  virtual void willRemoveSubview(View* subview) { (void)subview; }
  virtual void didMoveToSuperview() {}
  virtual void didMoveToWindow() {}
  virtual Window* asWindow() { return nullptr; }

  // The controller whose view this is (set by the controller; held weakly).
  std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }
  void setViewController(std::weak_ptr<ViewController> controller) {
    controller_ = std::move(controller);
  }

  // Applies the autoresizing mask for a superview that changed from `oldSize` to `newSize`.
  void autoresize(Size oldSuperSize, Size newSuperSize);

 protected:
  // Called when something visible changed; marks the view and tells the window the part of the
  // screen it covers.
  void invalidate();
  // Moves the bounds' origin to `origin` as setBounds does, for content that only moves (a scroll
  // view's): the window moves what it drew of the view instead of drawing it all again when it
  // can (Window::moveDrawnContent).
  void moveBoundsOrigin(Point origin);
  // First-responder hooks (see becomeFirstResponder).
  virtual bool shouldBecomeFirstResponder() { return true; }
  virtual bool shouldResignFirstResponder() { return true; }
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}

 private:
  // Tells the window the part of the screen the view covers now.
  void invalidateOnScreen();
  void detachSubview(View* view);
  void notifyMovedToWindow();
  void resizeSubviews(Size oldSize);
  void recordChange(ViewAnimator::Property property, const ViewAnimator::Value& from,
                    const ViewAnimator::Value& to);

  Point center_;
  Rect bounds_;
  mutable std::weak_ptr<View> superview_;
  // The superview, when it added this view while it was being made (before it could hand out
  // references to itself); superview() links the two on first use after that.
  mutable View* superviewUnderConstruction_ = nullptr;
  std::weak_ptr<ViewController> controller_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  long tag_ = 0;
  bool hidden_ = false;
  double alpha_ = 1;
  Color backgroundColor_;
  bool opaque_ = true;
  bool clipsToBounds_ = false;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  double cornerRadius_ = 0;
  std::shared_ptr<Layer> mask_;
  unsigned autoresizingMask_ = AutoresizingNone;
  bool autoresizesSubviews_ = true;
  bool needsLayout_ = true;
  bool needsDisplay_ = true;
  bool userInteractionEnabled_ = true;
  std::string accessibilityLabel_;
  std::string accessibilityHint_;
  AccessibilityRole accessibilityRole_ = AccessibilityRole::None;
  uint64_t accessibilityTraits_ = AccessibilityTraitNone;
  bool accessibilityElement_ = false;
  bool accessibilityViewIsModal_ = false;
  FocusPolicy focusPolicy_ = FocusPolicy::None;
  std::optional<int> focusOrder_;
  std::vector<KeyCommand> keyCommands_;
  bool focusRingShown_ = false;
};

// Where content of `size` goes in `bounds` under `mode`.
Rect placeContent(ContentMode mode, Size size, const Rect& bounds);

}  // namespace ui
