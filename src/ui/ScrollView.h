#pragma once

#include <memory>

#include "platform/Task.h"
#include "ui/View.h"

namespace ui {

class ScrollView;

// Told when a scroll view's content moves. Main loop only.
class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  // After every change of the content offset, by code or by a drag.
  virtual void scrollViewDidScroll(ScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewWillBeginDragging(ScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate) {
    (void)scrollView;
    (void)decelerate;
  }
};

// A view whose subviews form content larger than itself, seen through its bounds: the content
// offset is the bounds' origin. Dragging and the mouse wheel move the content, kept inside the
// content size; with paging on a drag ends on a whole page, and so does a wheel gesture (the
// steps of one turn of a wheel or one swipe on a touchpad, up to kWheelGestureEnd apart): the
// content follows it up to one page either way, and when the steps stop it moves on to the next
// page in the gesture's direction, or back when it moved less than kScrollSlop. A drag starts once
// the finger has moved more than kScrollSlop points, so a finger that trembles still taps. The
// window hands a touch that began on a subview (a button) to the scroll view through beginDrag,
// dragTo and endDrag once it turns out to be a scroll. The delegate is a weak reference. Main loop
// only.
//
//   auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 480));
//   scroll->setContentSize({320 * 4, 480});
//   scroll->setPagingEnabled(true);
//   scroll->setContentOffset({640, 0}, true);
class ScrollView : public View {
 public:
  AccessibilityRole accessibilityRole() const override { return AccessibilityRole::ScrollPane; }
  static constexpr double kAnimationDuration = 0.3;
  // How far a touch moves before it counts as a scroll.
  static constexpr double kScrollSlop = 10;
  // One line of scrolling by the wheel or the keys; a page by the keys keeps one line in view.
  static constexpr double kLineStep = 40;
  // With paging on: seconds without a wheel step after which a wheel gesture is over.
  static constexpr double kWheelGestureEnd = 0.2;

  using View::View;
  ~ScrollView() override;

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size);
  Point contentOffset() const { return bounds().origin; }
  // Moves the content; the delegate hears of it when the offset changes. `animated` animates
  // the bounds (the offset takes its final value at once).
  void setContentOffset(Point offset, bool animated = false);
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(EdgeInsets inset) { contentInset_ = inset; }

  bool isPagingEnabled() const { return pagingEnabled_; }
  void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }
  bool delaysContentTouches() const { return delaysContentTouches_; }
  void setDelaysContentTouches(bool delays) { delaysContentTouches_ = delays; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool value) { scrollsToTop_ = value; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool value) { showsHorizontal_ = value; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool value) { showsVertical_ = value; }

  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

  bool isDragging() const { return dragging_; }
  // The largest offset that keeps the content filling the bounds (never below the top-left).
  Point maximumContentOffset() const;
  // Scrolls by a wheel step of `dx`, `dy` points, kept inside the content (with paging on, a step
  // of a wheel gesture that settles on a page).
  void scrollBy(double dx, double dy);
  // The least scroll that shows `rect` (content coordinates) whole, kept inside the content; a
  // rectangle larger than the bounds shows its top-left part.
  void scrollRectToVisible(const Rect& rect);
  // True from the first step of a paging wheel gesture until it has settled.
  bool isInWheelGesture() const { return wheelGesture_; }

  // A drag by hand, in window points: it begins at `start`, follows the finger to `location`
  // and ends (settling inside the content, on a page with paging on) or is cancelled (settling
  // without paging). dragTo moves the content at once, without waiting for kScrollSlop.
  void beginDrag(Point start);
  void dragTo(Point location);
  void endDrag();
  void cancelDrag();

  void touchesBegan(const TouchSet& touches, const Event* event) override;
  void touchesMoved(const TouchSet& touches, const Event* event) override;
  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void touchesCancelled(const TouchSet& touches, const Event* event) override;

  // Whether a touch that began on `view`, inside this scroll view, becomes a scroll once it
  // moves past kScrollSlop (the view's touch is then cancelled). Subclasses whose controls follow
  // the finger themselves keep their touches.
  virtual bool touchesShouldCancelInContentView(const View& view) const {
    (void)view;
    return true;
  }

 protected:
  // Called after the offset changed, before the delegate hears of it (subclasses lay out).
  virtual void contentOffsetDidChange() {}

 private:
  Point clamped(Point offset) const;
  void applyOffset(Point offset, bool animated);
  // The whole-page offset nearest to `offset`.
  Point nearestPage(Point offset) const;
  // Ends a paging wheel gesture on the page it turned to.
  void settleWheelGesture();

  Size contentSize_;
  EdgeInsets contentInset_;
  bool pagingEnabled_ = false;
  bool bounces_ = true;
  bool delaysContentTouches_ = true;
  bool scrollsToTop_ = true;
  bool scrollEnabled_ = true;
  bool showsHorizontal_ = true;
  bool showsVertical_ = true;
  bool dragging_ = false;
  Point dragStart_;
  Point offsetAtDragStart_;
  bool wheelGesture_ = false;
  Point wheelGestureStart_;  // the page the wheel gesture began on
  platform::TaskHandle wheelGestureEnd_;
  std::weak_ptr<ScrollViewDelegate> delegate_;
};

}  // namespace ui
