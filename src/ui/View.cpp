/*
 * Implements the node of a view tree: geometry, hierarchy, layout, cairo drawing, touch routing
 * and keyboard focus. A view stores a centre and bounds; its frame is derived from them, and the
 * origin of the bounds scrolls its content. Setters of animatable properties hand old and new
 * values to the shared animator, store the new one at once and ask the window to redraw; render()
 * then walks the tree from back to front with the animator's interpolated values. Superviews own
 * their subviews, which point back weakly. Views need a shared_ptr owner, since many methods call
 * shared_from_this().
 */
#include "ui/View.h"

#include <algorithm>
#include <cmath>

#include "ui/AccessibilityChanges.h"
#include "ui/GestureRecognizer.h"
#include "ui/Keyboard.h"
#include "ui/Layer.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace ui {
namespace {

// At or below this opacity a view is not read by a screen reader (AccessibleTree).
constexpr double kReadAlpha = 0.01;

// Spreads a change of the superview's extent over the flexible parts of one axis, in proportion
// to their current lengths (evenly when they are all zero).
void resizeAxis(double oldSuper, double newSuper, double& origin, double& length, bool flexMin,
                bool flexLength, bool flexMax) {
  double delta = newSuper - oldSuper;
  int count = int(flexMin) + int(flexLength) + int(flexMax);
  if (delta == 0 || count == 0) return;
  // With both margins flexible, a part at 10 of length 60 in an extent growing from 100 to 200 has
  // margins 10 and 30. The origin gains 100 * 10 / 40 and becomes 35, and the length stays 60. The
  // far margin is not stored: it is the 105 left over.
  double minMargin = origin, maxMargin = oldSuper - origin - length;
  double total = (flexMin ? minMargin : 0) + (flexLength ? length : 0) + (flexMax ? maxMargin : 0);
  double shareMin, shareLength;
  if (total > 0) {
    shareMin = flexMin ? minMargin / total : 0;
    shareLength = flexLength ? length / total : 0;
  } else {
    // A margin is negative when the view overhangs its superview, so the total can be zero or
    // less; shares by proportion would then divide by zero or turn round.
    shareMin = flexMin ? 1.0 / count : 0;
    shareLength = flexLength ? 1.0 / count : 0;
  }
  origin += delta * shareMin;
  length += delta * shareLength;
}

void addRoundedRect(cairo_t* cr, const Rect& r, double radius) {
  // Half the shorter side is the limit, or opposite arcs would overlap: a 100 by 20 rectangle with
  // radius 30 is drawn with 10.
  radius = std::min({radius, r.width() / 2, r.height() / 2});
  if (radius <= 0) {
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    return;
  }
  double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  // Without a new sub-path, cairo would join the current point to the first arc by a line. It uses
  // the same joining between the arcs below to draw the straight sides.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

View::View(const Rect& frame)
    : center_(frame.center()), bounds_(Point{}, Size{frame.width(), frame.height()}) {}

View::~View() {
  ViewAnimator::shared().forget(this);
  for (const auto& sub : subviews_) {
    // A subview linked while this view was being made may still hold its raw address. It can
    // outlive this view, and superview() would then follow a dead pointer.
    if (sub->superviewUnderConstruction_ == this) sub->superviewUnderConstruction_ = nullptr;
  }
}

// Also completes the link of a subview added in its superview's constructor, where
// weak_from_this() is still empty. The first call after a shared_ptr owns the superview swaps the
// raw pointer for a weak one. Until then the answer is nothing, so upward walks such as window()
// stop at the subview.
std::shared_ptr<View> View::superview() const {
  if (superviewUnderConstruction_ != nullptr) {
    auto parent = superviewUnderConstruction_->weak_from_this();
    if (parent.expired()) return nullptr;  // still being made
    superview_ = std::move(parent);
    superviewUnderConstruction_ = nullptr;
  }
  return superview_.lock();
}

namespace {

// The animator's values have four slots, and render() reads them back in the order packed here: x,
// y, width, height, or red, green, blue, alpha.
ViewAnimator::Value pointValue(Point p) { return {{p.x, p.y, 0, 0}}; }
ViewAnimator::Value rectValue(const Rect& r) { return {{r.x(), r.y(), r.width(), r.height()}}; }
ViewAnimator::Value colorValue(const Color& c) {
  const auto& k = c.components();
  // A clear colour fades in from (and out to) the other colour's components.
  return {{k.red, k.green, k.blue, k.alpha}};
}

}  // namespace

void View::recordChange(ViewAnimator::Property property, const ViewAnimator::Value& from,
                        const ViewAnimator::Value& to) {
  // Outside an animation block nothing is recorded, and the value the setter stores simply
  // applies.
  auto& animator = ViewAnimator::shared();
  if (animator.isRecording()) animator.record(*this, property, from, to);
}

void View::animateWithDuration(double duration, const std::function<void()>& animations,
                               ViewAnimator::Completion completion) {
  animateWithDuration(duration, 0, AnimationOptionNone, animations, std::move(completion));
}

void View::animateWithDuration(double duration, double delay, unsigned options,
                               const std::function<void()>& animations,
                               ViewAnimator::Completion completion) {
  auto& animator = ViewAnimator::shared();
  animator.begin(duration, delay, options);
  // Runs between begin and commit, so that the changes made by the setters it calls belong to this
  // animation. With no closure the block is still committed, which hands over the completion.
  if (animations) animations();
  animator.commit(std::move(completion));
}

// The same begin and commit as animateWithDuration, split into separate calls. The setters below
// adjust the block after it has begun, with 0.2 seconds and no delay as the starting values.
void View::beginAnimations() { ViewAnimator::shared().begin(0.2, 0, AnimationOptionNone); }
void View::setAnimationDuration(double seconds) { ViewAnimator::shared().setDuration(seconds); }
void View::setAnimationDelay(double seconds) { ViewAnimator::shared().setDelay(seconds); }
void View::setAnimationCurve(AnimationCurve curve) { ViewAnimator::shared().setCurve(curve); }
void View::setAnimationBeginsFromCurrentState(bool value) {
  ViewAnimator::shared().setBeginsFromCurrentState(value);
}
void View::commitAnimations() { ViewAnimator::shared().commit(); }

Rect View::frame() const {
  // A centre of (50, 50) and a size of 40 by 20 give (30, 40, 40, 20). The bounds origin plays no
  // part, so scrolling does not move the frame.
  return Rect(center_.x - bounds_.width() / 2, center_.y - bounds_.height() / 2, bounds_.width(),
              bounds_.height());
}

// Changes the centre and the size but keeps the bounds origin, so a scrolled view stays scrolled.
// The old place must be reported first, because it is worked out from the stored geometry that is
// about to be replaced.
void View::setFrame(const Rect& frame) {
  invalidateOnScreen();  // where it was
  Size oldSize = bounds_.size;
  Rect oldBounds = bounds_;
  Point oldCenter = center_;
  center_ = frame.center();
  bounds_.size = frame.size;
  if (!(oldCenter == center_)) {
    recordChange(ViewAnimator::Property::Center, pointValue(oldCenter), pointValue(center_));
  }
  if (!(oldBounds == bounds_)) {
    recordChange(ViewAnimator::Property::Bounds, rectValue(oldBounds), rectValue(bounds_));
  }
  if (!(oldSize == frame.size)) resizeSubviews(oldSize);
  if (!(oldCenter == center_) || !(oldBounds == bounds_)) AccessibilityChanges::note();
  invalidate();
}

void View::setBounds(const Rect& bounds) {
  Size oldSize = bounds_.size;
  if (!(bounds_ == bounds)) {
    recordChange(ViewAnimator::Property::Bounds, rectValue(bounds_), rectValue(bounds));
  }
  const bool moved = !(bounds_ == bounds);
  // The centre stays, so a new size grows about it: a view 100 wide at x 0 that becomes 120 wide
  // then starts at x -10.
  bounds_ = bounds;
  if (!(oldSize == bounds.size)) resizeSubviews(oldSize);
  if (moved) AccessibilityChanges::note();
  invalidate();
}

// Scrolls by asking the window to move what is already drawn instead of repainting the view.
// Moving the origin from y 0 to 30 gives a delta of -30, so the content goes up. setBounds() takes
// over when the view has no window or is the window, while animations run, or when the window
// declines.
void View::moveBoundsOrigin(Point origin) {
  Rect moved(origin, bounds_.size);
  if (moved == bounds_) return;
  Point delta{bounds_.x() - origin.x, bounds_.y() - origin.y};
  Window* w = window();
  bool animating = ViewAnimator::shared().hasRunningAnimations();
  // The call to moveDrawnContent stands last so that it is made only when the other conditions
  // allow the shortcut.
  if (w == nullptr || w == this || animating || !w->moveDrawnContent(*this, delta)) {
    setBounds(moved);
    return;
  }
  // The value is stored here rather than through setBounds(), whose invalidate() would ask for the
  // whole view to be drawn again.
  recordChange(ViewAnimator::Property::Bounds, rectValue(bounds_), rectValue(moved));
  bounds_ = moved;
  needsDisplay_ = true;
  AccessibilityChanges::note();
}

void View::setCenter(Point center) {
  if (!(center_ == center)) invalidateOnScreen();  // where it was
  if (!(center_ == center)) {
    recordChange(ViewAnimator::Property::Center, pointValue(center_), pointValue(center));
    AccessibilityChanges::note();
  }
  center_ = center;
  invalidate();
}

// Called once bounds_ holds the new size, with the old one passed in. Layout is requested even
// when autoresizing is off, so layoutSubviews() can still place the subviews.
void View::resizeSubviews(Size oldSize) {
  if (autoresizesSubviews_) {
    for (const auto& sub : subviews_) sub->autoresize(oldSize, bounds_.size);
  }
  setNeedsLayout();
}

void View::autoresize(Size oldSuperSize, Size newSuperSize) {
  if (autoresizingMask_ == AutoresizingNone) return;
  Rect f = frame();
  double x = f.x(), w = f.width(), y = f.y(), h = f.height();
  unsigned m = autoresizingMask_;
  resizeAxis(oldSuperSize.width, newSuperSize.width, x, w, m & FlexibleLeftMargin,
             m & FlexibleWidth, m & FlexibleRightMargin);
  resizeAxis(oldSuperSize.height, newSuperSize.height, y, h, m & FlexibleTopMargin,
             m & FlexibleHeight, m & FlexibleBottomMargin);
  Rect next(x, y, w, h);
  // setFrame() resizes this view's own subviews in turn, so a change travels down the tree until
  // it reaches views whose size stays the same.
  if (!(next == f)) setFrame(next);
}

// Hierarchy ---------------------------------------------------------------------------------

bool View::isDescendantOf(const View* view) const {
  for (const View* v = this; v != nullptr;) {
    // The walk starts at the view itself, so a view counts as its own descendant; insertSubview()
    // and removeFromSuperview() ask about whole branches this way.
    if (v == view) return true;
    auto parent = v->superview();
    v = parent.get();
  }
  return false;
}

Window* View::window() const {
  const View* v = this;
  // Keeps the current ancestor alive while v points at it, since superview() hands out a temporary
  // owner. Only the topmost view is asked whether it is a window.
  std::shared_ptr<View> hold;
  while (true) {
    auto parent = v->superview();
    if (!parent) break;
    hold = parent;
    v = hold.get();
  }
  return const_cast<View*>(v)->asWindow();
}

void View::detachSubview(View* view) {
  // From the top down: the views removed most often are the ones added last.
  auto found = std::find_if(subviews_.rbegin(), subviews_.rend(),
                            [&](const auto& s) { return s.get() == view; });
  if (found == subviews_.rend()) return;
  // The base of a reverse iterator points one element past it, so one step further gives the
  // forward iterator to the same view.
  auto it = std::next(found).base();
  willRemoveSubview(view);
  (*it)->invalidateOnScreen();  // where it showed
  // The list may hold the last reference, and the links of the view are still to be cleared after
  // the erase.
  auto keep = *it;
  subviews_.erase(it);
  keep->superview_.reset();
  keep->superviewUnderConstruction_ = nullptr;
  AccessibilityChanges::note();
}

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
  // Putting a view inside itself or one of its descendants would close a loop that the upward
  // walks could never leave.
  if (!view || view.get() == this || isDescendantOf(view.get())) return;
  // Read before the view is detached, so that a move within one window is not reported below as a
  // change of window.
  Window* oldWindow = view->window();
  if (auto old = view->superview()) {
    // Moving within the same superview keeps the index meaning "among the others".
    old->detachSubview(view.get());
  }
  // An index past the end puts the view last, which is in front of the others.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
  view->superview_ = weak_from_this();
  // A view that adds subviews while it is being made links them once it is made.
  view->superviewUnderConstruction_ = view->superview_.expired() ? this : nullptr;
  view->didMoveToSuperview();
  if (view->window() != oldWindow) view->notifyMovedToWindow();
  didAddSubview(view.get());
  view->setNeedsLayout();
  view->invalidate();
  AccessibilityChanges::note();
}

void View::addSubview(const std::shared_ptr<View>& view) {
  if (!view) return;
  size_t count = subviews_.size();
  // insertSubview() takes the view out before it uses the index, so a subview already here leaves
  // one fewer: adding one of three again gives index 2, the end.
  if (view->superview().get() == this) --count;
  insertSubview(view, count);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
  if (!view || view.get() == sibling) return;
  // The view leaves first so that the sibling's position is counted without it. A sibling not
  // found here puts the view at the end, in front.
  if (view->superview().get() == this) detachSubview(view.get());
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const auto& s) { return s.get() == sibling; });
  insertSubview(view, it == subviews_.end() ? subviews_.size() : it - subviews_.begin());
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
  if (!view || view.get() == sibling) return;
  if (view->superview().get() == this) detachSubview(view.get());
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const auto& s) { return s.get() == sibling; });
  // One past the sibling, because later subviews are drawn over earlier ones.
  insertSubview(view, it == subviews_.end() ? subviews_.size() : it - subviews_.begin() + 1);
}

void View::bringSubviewToFront(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const auto& s) { return s.get() == view; });
  if (it == subviews_.end()) return;
  // Only this view changes its place among the others: A B C D with B chosen becomes A C D B.
  std::rotate(it, it + 1, subviews_.end());
  AccessibilityChanges::note();
  invalidate();
}

void View::sendSubviewToBack(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const auto& s) { return s.get() == view; });
  if (it == subviews_.end()) return;
  // The mirror case: A B C D with C chosen becomes C A B D.
  std::rotate(subviews_.begin(), it, it + 1);
  AccessibilityChanges::note();
  invalidate();
}

void View::removeFromSuperview() {
  auto parent = superview();
  if (!parent) return;
  Window* oldWindow = window();
  // The superview may hold the last reference, and hooks are still called on this view after it is
  // detached.
  auto keep = shared_from_this();
  // The focus leaves with the view that has it, or with an ancestor of it; a view that leaves the
  // window loses focus even when it would rather keep it.
  auto responder = oldWindow != nullptr ? oldWindow->firstResponder() : nullptr;
  // When the responder agrees, resignFirstResponder() has done all the work. The body runs only on
  // a refusal and takes the focus without asking again. This comes before the detaching, since a
  // view without a window has no responder to find.
  if (responder && (responder.get() == this || responder->isDescendantOf(this)) &&
      !responder->resignFirstResponder()) {
    if (responder->showsKeyboard()) oldWindow->keyboard().hide();
    oldWindow->setFirstResponder(nullptr);
    responder->didResignFirstResponder();
  }
  parent->detachSubview(this);
  didMoveToSuperview();
  if (oldWindow != nullptr) notifyMovedToWindow();
}

void View::notifyMovedToWindow() {
  didMoveToWindow();
  // Works on a copy of the list, because a didMoveToWindow() hook may add or remove subviews,
  // which would invalidate the iteration.
  for (const auto& sub : std::vector<std::shared_ptr<View>>(subviews_)) sub->notifyMovedToWindow();
}

std::shared_ptr<View> View::viewWithTag(long tag) {
  // The view itself comes first, then each branch in depth from back to front; when several views
  // share a tag, the first one met is returned.
  if (tag_ == tag) return shared_from_this();
  for (const auto& sub : subviews_) {
    if (auto found = sub->viewWithTag(tag)) return found;
  }
  return nullptr;
}

namespace {

bool isShown(const View& view) { return !view.isHidden() && view.alpha() > 0.01; }

std::shared_ptr<View> findShownWithLabel(View& view, const std::string& label) {
  // A view that is not shown ends the search of its whole branch, since its subviews are not
  // visible either.
  if (!isShown(view)) return nullptr;
  if (view.accessibilityLabel() == label) return view.shared_from_this();
  for (const auto& sub : view.subviews()) {
    if (auto found = findShownWithLabel(*sub, label)) return found;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<View> View::viewWithAccessibilityLabel(const std::string& label) {
  // An empty label would match views that have none.
  if (label.empty()) return nullptr;
  // findShownWithLabel() looks only from this view down, so a hidden ancestor has to be found
  // here.
  for (auto ancestor = superview(); ancestor; ancestor = ancestor->superview()) {
    if (!isShown(*ancestor)) return nullptr;
  }
  return findShownWithLabel(*this, label);
}

// Accessibility ----------------------------------------------------------------------------

void View::setAccessibilityLabel(std::string label) {
  accessibilityLabel_ = std::move(label);
  AccessibilityChanges::note();
}

void View::setAccessibilityHint(std::string hint) {
  accessibilityHint_ = std::move(hint);
  AccessibilityChanges::note();
}

void View::setAccessibilityTraits(uint64_t traits) {
  accessibilityTraits_ = traits;
  AccessibilityChanges::note();
}

void View::setIsAccessibilityElement(bool value) {
  accessibilityElement_ = value;
  AccessibilityChanges::note();
}

void View::setAccessibilityViewIsModal(bool modal) {
  accessibilityViewIsModal_ = modal;
  AccessibilityChanges::note();
}

void View::setAccessibilityRole(AccessibilityRole role) {
  accessibilityRole_ = role;
  AccessibilityChanges::note();
}

AccessibilityRole View::accessibilityRole() const {
  // A role set explicitly wins. Otherwise the order of the tests settles it when several traits
  // are set: a button that is also an image is a PushButton.
  if (accessibilityRole_ != AccessibilityRole::None) return accessibilityRole_;
  const uint64_t traits = accessibilityTraits_;
  if (traits & AccessibilityTraitSearchField) return AccessibilityRole::TextEntry;
  if (traits & AccessibilityTraitLink) return AccessibilityRole::Link;
  if (traits & AccessibilityTraitToggleButton) return AccessibilityRole::ToggleButton;
  if (traits & AccessibilityTraitButton) return AccessibilityRole::PushButton;
  if (traits & AccessibilityTraitHeader) return AccessibilityRole::Heading;
  if (traits & AccessibilityTraitImage) return AccessibilityRole::Image;
  if (traits & AccessibilityTraitStaticText) return AccessibilityRole::Label;
  return AccessibilityRole::None;
}

// Appearance -------------------------------------------------------------------------------

void View::setHidden(bool hidden) {
  if (hidden_ == hidden) return;
  hidden_ = hidden;
  AccessibilityChanges::note();
  invalidate();
}

void View::setAlpha(double alpha) {
  alpha = std::clamp(alpha, 0.0, 1.0);
  if (alpha != alpha_) {
    recordChange(ViewAnimator::Property::Alpha, {{alpha_, 0, 0, 0}}, {{alpha, 0, 0, 0}});
  }
  // A screen reader reads what is not fully transparent (AccessibleTree).
  if ((alpha <= kReadAlpha) != (alpha_ <= kReadAlpha)) AccessibilityChanges::note();
  alpha_ = alpha;
  invalidate();
}

void View::setBackgroundColor(const Color& color) {
  // Four components cannot describe a pattern, so a change from or to one is not animated and
  // shows at once.
  if (!color.pattern() && !backgroundColor_.pattern() && !(color == backgroundColor_)) {
    auto from = colorValue(backgroundColor_);
    auto to = colorValue(color);
    // Fading from or to clear keeps the visible colour's components.
    if (backgroundColor_.alpha() <= 0) from = {{to.v[0], to.v[1], to.v[2], 0}};
    // Opaque red to clear runs from (1, 0, 0, 1) to (1, 0, 0, 0) and stays red; using the
    // components of a black clear colour would darken it on the way.
    if (color.alpha() <= 0) to = {{from.v[0], from.v[1], from.v[2], 0}};
    recordChange(ViewAnimator::Property::BackgroundColor, from, to);
  }
  backgroundColor_ = color;
  invalidate();
}

void View::setClipsToBounds(bool clips) {
  if (clipsToBounds_ != clips) AccessibilityChanges::note();
  clipsToBounds_ = clips;
  invalidate();
}

void View::setContentMode(ContentMode mode) {
  contentMode_ = mode;
  invalidate();
}

void View::setMaskLayer(std::shared_ptr<Layer> mask) {
  mask_ = std::move(mask);
  invalidate();
}

void View::setCornerRadius(double radius) {
  cornerRadius_ = std::max(0.0, radius);
  invalidate();
}

// Layout and drawing ------------------------------------------------------------------------

void View::setNeedsLayout() {
  needsLayout_ = true;
  // The window lays out before it draws; what the layout moves reports itself.
  invalidateOnScreen();
}

void View::layoutIfNeeded() {
  auto keep = shared_from_this();
  if (needsLayout_) {
    // Cleared before the call, so that a setNeedsLayout() made during layoutSubviews() is kept for
    // the next pass instead of being wiped out.
    needsLayout_ = false;
    layoutSubviews();
  }
  // Subviews are visited even when this view needed no layout, because a request does not mark the
  // views above it. The copy allows a layout to change the list.
  for (const auto& sub : std::vector<std::shared_ptr<View>>(subviews_)) sub->layoutIfNeeded();
}

Size View::sizeThatFits(Size size) const {
  (void)size;
  // By default the current size fits, so sizeToFit() leaves a view unchanged unless its class
  // overrides this.
  return bounds_.size;
}

void View::sizeToFit() {
  Rect f = frame();
  Size s = sizeThatFits(bounds_.size);
  // Keeps the top left corner where it is, whereas a change of the bounds size would grow about
  // the centre.
  setFrame(Rect(f.origin, s));
}

void View::setNeedsDisplay() { invalidate(); }

void View::invalidate() {
  // Marks the content itself as changed. invalidateOnScreen() alone only reports the place, which
  // is enough for a layout request or for the spot a view is leaving.
  needsDisplay_ = true;
  invalidateOnScreen();
  AccessibilityChanges::noteContent(*this);
}

void View::invalidateOnScreen() {
  Window* w = window();
  if (w == nullptr) return;
  if (w == this) {
    w->setNeedsRedraw();
    return;
  }
  Rect extent = drawnExtent();
  Point origin = convertPointToWindow(extent.origin);
  // Never an empty part: a view that shrank to nothing still asks for its place to be drawn.
  w->setNeedsRedrawInRect(
      Rect(origin, Size{std::max(extent.width(), 1.0), std::max(extent.height(), 1.0)}));
}

// Gives the area, in this view's own coordinates, that it and its visible subviews may cover.
// Clipping ends the recursion, as nothing then shows outside the bounds. A subview's extent is
// shifted by its frame origin less its bounds origin: with a frame at (50, 0) and bounds starting
// at (0, 20), its point (0, 20) lands at (50, 0).
Rect View::drawnExtent() const {
  Rect extent = bounds_;
  if (clipsToBounds_) return extent;
  for (const auto& sub : subviews_) {
    if (sub->hidden_) continue;
    Rect e = sub->drawnExtent();
    Rect f = sub->frame();
    extent = extent.unionWith(e.offsetBy(f.x() - sub->bounds_.x(), f.y() - sub->bounds_.y()));
  }
  return extent;
}

void View::drawRect(cairo_t* cr, const Rect& rect) {
  (void)cr;
  (void)rect;
}

// Expects cr to be in the superview's content coordinates and leaves its state as it was. The
// background comes first, then drawRect(), then the subviews, with clip, mask and opacity wrapped
// around them.
void View::render(cairo_t* cr) {
  if (hidden_) return;
  // While a host interpolates, animated properties are drawn where their animation has got to.
  double alpha = alpha_;
  Rect bounds = bounds_;
  Point center = center_;
  Color background = backgroundColor_;
  auto& animator = ViewAnimator::shared();
  if (animator.interpolates()) {
    using P = ViewAnimator::Property;
    if (auto v = animator.presentation(this, P::Alpha)) alpha = std::clamp(v->v[0], 0.0, 1.0);
    if (auto v = animator.presentation(this, P::Center)) center = {v->v[0], v->v[1]};
    if (auto v = animator.presentation(this, P::Bounds)) {
      bounds = Rect(v->v[0], v->v[1], v->v[2], v->v[3]);
    }
    if (auto v = animator.presentation(this, P::BackgroundColor)) {
      background = Color::rgba(v->v[0], v->v[1], v->v[2], v->v[3]);
    }
  }
  if (alpha <= 0) return;
  // Computed from the values in use for this frame, since frame() knows only the stored ones.
  Rect f(center.x - bounds.width() / 2, center.y - bounds.height() / 2, bounds.width(),
         bounds.height());
  {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // These extents are in the current user space, the same one as f, so the two can be compared
    // directly.
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    Rect clip(x0, y0, x1 - x0, y1 - y0);
    if (!f.intersects(clip)) {
      // Subviews may draw beyond the bounds; while animations move them their model frames
      // say little, so only a view that cannot show anything there is skipped then.
      bool moving = animator.interpolates() && animator.hasRunningAnimations();
      // Outside the clip, only a view with subviews that may reach beyond its bounds can still
      // show something.
      if (clipsToBounds_ || subviews_.empty()) return;
      if (!moving) {
        Rect e = drawnExtent();
        if (!e.offsetBy(f.x() - bounds.x(), f.y() - bounds.y()).intersects(clip)) return;
      }
    }
  }
  cairo_save(cr);
  cairo_translate(cr, f.x(), f.y());
  bool group = alpha < 1;
  // A translucent view is drawn whole into a group and blended once at the end. Applying the
  // opacity to each part would let overlapping subviews show through one another.
  if (group) cairo_push_group(cr);
  Rect local(0, 0, f.width(), f.height());
  // Set before the background and the subviews, so that both are cut to the rounded corners.
  if (clipsToBounds_) {
    addRoundedRect(cr, local, cornerRadius_);
    cairo_clip(cr);
  }
  if (!background.isClear()) {
    addRoundedRect(cr, local, cornerRadius_);
    background.setSource(cr);
    cairo_fill(cr);
  }
  // Opened after the background is filled, so the mask shapes only what drawRect() and the
  // subviews draw, not the background.
  if (mask_) cairo_push_group(cr);
  // Brings the bounds origin to the frame's top left corner: with an origin at y 100, content at y
  // 100 appears at the top edge.
  cairo_translate(cr, -bounds.x(), -bounds.y());
  cairo_set_source_rgb(cr, 0, 0, 0);
  drawRect(cr, bounds_);
  needsDisplay_ = false;
  // In list order, so the last subview covers the others; hitTest() goes the opposite way to
  // match.
  for (const auto& sub : subviews_) sub->render(cr);
  if (mask_) {
    cairo_pattern_t* content = cairo_pop_group(cr);
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    // Popping the content group restored the state from before it was pushed, so the shift to
    // bounds coordinates has to be made again for the mask.
    cairo_translate(cr, -bounds.x(), -bounds.y());
    mask_->render(cr);
    cairo_pattern_t* alphaMask = cairo_pop_group(cr);
    cairo_set_source(cr, content);
    // Paints the content through the alpha of the mask drawing: where the mask layer drew nothing,
    // no content shows.
    cairo_mask(cr, alphaMask);
    // cairo_pop_group() gives its caller a reference to each pattern, which has to be released
    // here.
    cairo_pattern_destroy(alphaMask);
    cairo_pattern_destroy(content);
  }
  if (group) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
  }
  cairo_restore(cr);
}

// Coordinates --------------------------------------------------------------------------------

Point View::convertPointToWindow(Point point) const {
  Point p = point;
  const View* v = this;
  std::shared_ptr<View> hold;
  while (v != nullptr) {
    auto parent = v->superview();
    // The root's own frame is not applied: its coordinates are the window's. In a tree without a
    // window the result is in the topmost view's coordinates.
    if (!parent) break;
    Rect f = v->frame();
    // With bounds starting at (0, 100) and a frame at (20, 50), the point (10, 120) becomes (30,
    // 70) in the superview.
    p = {p.x - v->bounds_.x() + f.x(), p.y - v->bounds_.y() + f.y()};
    hold = parent;
    v = hold.get();
  }
  return p;
}

// Undoes convertPointToWindow(). The steps must run from the root down, but the links lead
// upwards, so the chain is gathered first and then walked backwards; hold keeps the superviews
// alive meanwhile.
Point View::convertPointFromWindow(Point point) const {
  std::vector<const View*> chain;
  std::vector<std::shared_ptr<View>> hold;
  for (const View* v = this;;) {
    auto parent = v->superview();
    if (!parent) break;
    chain.push_back(v);
    hold.push_back(parent);
    v = parent.get();
  }
  Point p = point;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Rect f = (*it)->frame();
    p = {p.x - f.x() + (*it)->bounds_.x(), p.y - f.y() + (*it)->bounds_.y()};
  }
  return p;
}

Point View::convertPointToView(Point point, const View* view) const {
  // Both views are related through the root of their tree, so the result has meaning only when
  // they share one.
  Point w = convertPointToWindow(point);
  return view ? view->convertPointFromWindow(w) : w;
}

Point View::convertPointFromView(Point point, const View* view) const {
  Point w = view ? view->convertPointToWindow(point) : point;
  return convertPointFromWindow(w);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const {
  // Views are only shifted against each other, never scaled, so converting the origin is enough
  // and the size carries over.
  Point a = convertPointToView(rect.origin, view);
  return Rect(a, rect.size);
}

// Touches -----------------------------------------------------------------------------------

bool View::pointInside(Point point, const Event* event) const {
  (void)event;
  return bounds_.contains(point);
}

std::shared_ptr<View> View::hitTest(Point point, const Event* event) {
  // Any of these rules out the whole branch, because the subviews are not asked. The stored alpha
  // counts here, not the interpolated one that render() may use.
  if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
  // A subview reaching beyond these bounds gets no touch out there, even where it is drawn, unless
  // pointInside() is overridden to accept the point.
  if (!pointInside(point, event)) return nullptr;
  // From the front to the back, so the view seen on top gets the touch first.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const auto& sub = *it;
    Rect f = sub->frame();
    Point local{point.x - f.x() + sub->bounds_.x(), point.y - f.y() + sub->bounds_.y()};
    if (auto hit = sub->hitTest(local, event)) return hit;
  }
  // No subview took the point, so it belongs to this view.
  return shared_from_this();
}

void View::touchesBegan(const TouchSet& touches, const Event* event) {
  // A touch the view does not handle goes to its controller if it has one, otherwise to the
  // superview, and stops at a root that has neither. The other three phases take the same path, so
  // an override has to cover each phase it wants to keep.
  if (auto controller = viewController()) {
    controller->touchesBegan(touches, event);
  } else if (auto parent = superview()) {
    parent->touchesBegan(touches, event);
  }
}

void View::touchesMoved(const TouchSet& touches, const Event* event) {
  if (auto controller = viewController()) {
    controller->touchesMoved(touches, event);
  } else if (auto parent = superview()) {
    parent->touchesMoved(touches, event);
  }
}

void View::touchesEnded(const TouchSet& touches, const Event* event) {
  if (auto controller = viewController()) {
    controller->touchesEnded(touches, event);
  } else if (auto parent = superview()) {
    parent->touchesEnded(touches, event);
  }
}

void View::touchesCancelled(const TouchSet& touches, const Event* event) {
  if (auto controller = viewController()) {
    controller->touchesCancelled(touches, event);
  } else if (auto parent = superview()) {
    parent->touchesCancelled(touches, event);
  }
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer) return;
  // A recognizer serves one view at a time, so it leaves its former view before joining this one.
  if (auto old = recognizer->view(); old && old.get() != this) {
    old->removeGestureRecognizer(recognizer.get());
  }
  if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) {
    return;
  }
  recognizers_.push_back(recognizer);
  recognizer->setView(weak_from_this());
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
  auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                         [&](const auto& r) { return r.get() == recognizer; });
  if (it == recognizers_.end()) return;
  (*it)->setView({});
  // Comes after setView(), because erasing may drop the last reference to the recognizer.
  recognizers_.erase(it);
}

Rect placeContent(ContentMode mode, Size size, const Rect& b) {
  double w = size.width, h = size.height;
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
      return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      // A side of zero would be a divisor below, so content without an area takes the whole
      // rectangle.
      if (w <= 0 || h <= 0) return b;
      double sx = b.width() / w, sy = b.height() / h;
      // Content of 200 by 100 in a 100 by 100 box has ratios 0.5 and 1. Fit takes 0.5 and gives
      // 100 by 50, centred at y 25; fill takes 1 and gives 200 by 100, starting at x -50.
      double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      return Rect(b.midX() - w * s / 2, b.midY() - h * s / 2, w * s, h * s);
    }
    case ContentMode::Center:
      return Rect(b.midX() - w / 2, b.midY() - h / 2, w, h);
    case ContentMode::Top:
      return Rect(b.midX() - w / 2, b.minY(), w, h);
    case ContentMode::Bottom:
      return Rect(b.midX() - w / 2, b.maxY() - h, w, h);
    case ContentMode::Left:
      return Rect(b.minX(), b.midY() - h / 2, w, h);
    case ContentMode::Right:
      return Rect(b.maxX() - w, b.midY() - h / 2, w, h);
    case ContentMode::TopLeft:
      return Rect(b.minX(), b.minY(), w, h);
    case ContentMode::TopRight:
      return Rect(b.maxX() - w, b.minY(), w, h);
    case ContentMode::BottomLeft:
      return Rect(b.minX(), b.maxY() - h, w, h);
    case ContentMode::BottomRight:
      return Rect(b.maxX() - w, b.maxY() - h, w, h);
  }
  return b;
}

// Keyboard ---------------------------------------------------------------------------------

void View::addKeyCommand(const KeyChord& chord, std::function<bool()> action) {
  // An empty action is dropped here, since calling an empty std::function throws.
  if (action) keyCommands_.push_back({chord, std::move(action)});
}

void View::setShowsFocusRing(bool shown) {
  // The window hears only of a real change, so setting the same value again costs nothing.
  if (shown == focusRingShown_) return;
  focusRingShown_ = shown;
  if (Window* w = window()) w->focusRingChanged(*this);
}

void View::drawFocusRing(cairo_t* cr, const Rect& bounds) const {
  constexpr double kWidth = 3;
  // cairo centres a stroke on its path, so moving the path in by half the width, 1.5, keeps the
  // ring inside the bounds.
  Rect ring = bounds.insetBy(kWidth / 2, kWidth / 2);
  if (ring.isEmpty()) return;
  cairo_save(cr);
  addRoundedRect(cr, ring, std::max(cornerRadius_, 6.0));
  cairo_set_line_width(cr, kWidth);
  cairo_set_source_rgba(cr, 0, 0.48, 1, 0.9);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Moves the focus here, or returns false with nothing changed. All questions, to this view and to
// the present holder, come before the first change, so a refusal leaves focus and keyboard as they
// were.
bool View::becomeFirstResponder() {
  Window* w = window();
  if (w == nullptr) return false;
  auto old = w->firstResponder();
  if (old.get() == this) return true;
  if (!canBecomeFirstResponder() || !shouldBecomeFirstResponder()) return false;
  if (old && !old->shouldResignFirstResponder()) return false;
  auto self = shared_from_this();
  bool keyboard = showsKeyboard();
  // Hidden only when the new responder does not need it, so moving between two text fields does
  // not close the keyboard and open it again.
  if (old && old->showsKeyboard() && !keyboard) w->keyboard().hide();
  // Done before the two hooks, so that isFirstResponder() already gives the new answer inside
  // them.
  w->setFirstResponder(self);
  if (old) old->didResignFirstResponder();
  didBecomeFirstResponder();
  if (keyboard) w->keyboard().show();
  return true;
}

bool View::resignFirstResponder() {
  Window* w = window();
  // Having no focus to give up counts as success; only a refusal by shouldResignFirstResponder()
  // returns false.
  if (w == nullptr || w->firstResponder().get() != this) return true;
  if (!shouldResignFirstResponder()) return false;
  // Holds the view through the calls below, in case the window's reference or a hook's action was
  // the last thing keeping it alive.
  auto self = shared_from_this();
  if (showsKeyboard()) w->keyboard().hide();
  w->setFirstResponder(nullptr);
  didResignFirstResponder();
  return true;
}

bool View::isFirstResponder() const {
  Window* w = window();
  return w != nullptr && w->firstResponder().get() == this;
}

}  // namespace ui
