/*
 * Moves a view's content by changing the origin of its bounds. Every such change made here goes
 * through applyOffset, which tells the subclass first and the delegate second. Touches pass
 * through beginDrag, dragTo and then endDrag or cancelDrag; beginDrag comes first, as it stores
 * the start the others measure from. With paging on, wheel steps form a gesture kept in
 * wheelGesture_ and wheelGestureStart_, which a delayed task on the main loop settles on a page.
 */
#include "ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/RunLoop.h"

namespace ui {

ScrollView::~ScrollView() {
  if (wheelGestureEnd_) wheelGestureEnd_->cancel();
}

void ScrollView::setContentSize(Size size) {
  contentSize_ = size;
  setNeedsLayout();
}

// Content smaller than the view gives a negative maximum, so the minimum (-left, -top) takes its
// place. That keeps the two limits in order, which std::clamp needs in clamped().
Point ScrollView::maximumContentOffset() const {
  double maxX = contentSize_.width + contentInset_.right - bounds().width();
  double maxY = contentSize_.height + contentInset_.bottom - bounds().height();
  return {std::max(-contentInset_.left, maxX), std::max(-contentInset_.top, maxY)};
}

Point ScrollView::clamped(Point offset) const {
  Point max = maximumContentOffset();
  return {std::clamp(offset.x, -contentInset_.left, max.x),
          std::clamp(offset.y, -contentInset_.top, max.y)};
}

void ScrollView::setContentOffset(Point offset, bool animated) { applyOffset(offset, animated); }

// The offset is taken as given: callers that must stay inside the content pass it through
// clamped() first. An unchanged offset ends here, and nobody hears of it.
void ScrollView::applyOffset(Point offset, bool animated) {
  if (offset == contentOffset()) return;
  Rect b = bounds();
  b.origin = offset;
  if (animated) {
    View::animateWithDuration(kAnimationDuration, [&] { setBounds(b); });
  } else {
    moveBoundsOrigin(offset);
  }
  contentOffsetDidChange();
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::scrollBy(double dx, double dy) {
  if (!scrollEnabled_) return;
  Point o = contentOffset();
  const double w = bounds().width();
  const double h = bounds().height();
  if (!pagingEnabled_ || w <= 0 || h <= 0 || dragging_) {
    applyOffset(clamped({o.x + dx, o.y + dy}), false);
    return;
  }
  // A paging wheel gesture: follow it within one page of where it began, on the axes it moves.
  Point start = wheelGesture_ ? wheelGestureStart_ : o;
  Point page = nearestPage(o);
  // A fresh gesture, or an axis standing at its anchor, is anchored anew: on the nearest page if
  // this step moves the axis, else where it stands. With pages 320 wide and an anchor of 320,
  // further steps stay between 0 and 640.
  if (!wheelGesture_ || start.x == o.x) start.x = dx != 0 ? page.x : o.x;
  if (!wheelGesture_ || start.y == o.y) start.y = dy != 0 ? page.y : o.y;
  Point target = clamped({std::clamp(o.x + dx, start.x - w, start.x + w),
                          std::clamp(o.y + dy, start.y - h, start.y + h)});
  if (!wheelGesture_ && target == o) return;  // nothing to page to: the step is not used
  wheelGesture_ = true;
  wheelGestureStart_ = start;
  applyOffset(target, false);
  // Each step restarts the wait, so the gesture settles only after a pause of kWheelGestureEnd.
  if (wheelGestureEnd_) wheelGestureEnd_->cancel();
  std::weak_ptr<View> weak = weak_from_this();
  wheelGestureEnd_ = platform::RunLoop::main().postAfter(kWheelGestureEnd, [weak] {
    if (auto self = std::static_pointer_cast<ScrollView>(weak.lock())) self->settleWheelGesture();
  });
}

Point ScrollView::nearestPage(Point offset) const {
  const double w = bounds().width();
  const double h = bounds().height();
  return clamped({w > 0 ? std::round(offset.x / w) * w : offset.x,
                  h > 0 ? std::round(offset.y / h) * h : offset.y});
}

void ScrollView::settleWheelGesture() {
  if (!wheelGesture_) return;
  wheelGesture_ = false;
  wheelGestureEnd_.reset();
  const Point o = contentOffset();
  const Point start = wheelGestureStart_;
  // On each axis the gesture moved: the next page in its direction, or back to where it began.
  auto settle = [](double now, double began, double page) {
    // Begun at 320 with pages of 320: 350 settles on 640, 290 on 0, and 325 goes back to 320.
    if (now - began >= kScrollSlop) return began + page;
    if (now - began <= -kScrollSlop) return began - page;
    return began;
  };
  applyOffset(
      clamped({settle(o.x, start.x, bounds().width()), settle(o.y, start.y, bounds().height())}),
      true);
}

void ScrollView::scrollRectToVisible(const Rect& rect) {
  if (!scrollEnabled_) return;
  const Rect& b = bounds();
  auto axis = [](double start, double length, double viewStart, double viewLength) {
    // The near edge is handled last, so it wins when the rectangle does not fit. In a view of 480
    // at 0, a rectangle at 500 of length 40 gives 540 - 480 = 60.
    if (start + length > viewStart + viewLength) viewStart = start + length - viewLength;
    if (start < viewStart) viewStart = start;
    return viewStart;
  };
  Point target{axis(rect.x(), rect.width(), b.x(), b.width()),
               axis(rect.y(), rect.height(), b.y(), b.height())};
  if (target == b.origin) return;
  applyOffset(clamped(target), false);
}

void ScrollView::beginDrag(Point start) {
  // A finger takes over from a wheel gesture; the drag's own end settles the pages.
  if (wheelGesture_) {
    wheelGesture_ = false;
    if (wheelGestureEnd_) wheelGestureEnd_->cancel();
    wheelGestureEnd_.reset();
  }
  dragStart_ = start;
  offsetAtDragStart_ = contentOffset();
  dragging_ = false;
}

void ScrollView::dragTo(Point location) {
  Point delta = location - dragStart_;
  if (!dragging_) {
    dragging_ = true;
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
  }
  // Measured from the start of the drag, not from the last move, so the halving below does not add
  // up from call to call. Pulling 60 points past the top leaves the content 30 past it.
  Point target{offsetAtDragStart_.x - delta.x, offsetAtDragStart_.y - delta.y};
  Point limited = clamped(target);
  if (bounces_) {
    // Past the edges the content follows the finger at half the distance.
    target = {limited.x + (target.x - limited.x) / 2, limited.y + (target.y - limited.y) / 2};
  } else {
    target = limited;
  }
  applyOffset(target, false);
}

void ScrollView::endDrag() {
  if (!dragging_) return;
  dragging_ = false;
  if (auto d = delegate()) d->scrollViewDidEndDragging(*this, false);
  Point target = clamped(contentOffset());
  if (pagingEnabled_ && bounds().width() > 0 && bounds().height() > 0) {
    // Clamped again after rounding, since the last page may be partial: content 800 wide in a view
    // of 320 ends at 480, which rounds to 640 and comes back to 480.
    target.x = std::round(target.x / bounds().width()) * bounds().width();
    target.y = std::round(target.y / bounds().height()) * bounds().height();
    target = clamped(target);
  }
  applyOffset(target, pagingEnabled_ || target != contentOffset());
}

void ScrollView::cancelDrag() {
  if (!dragging_) return;
  dragging_ = false;
  applyOffset(clamped(contentOffset()), false);
}

void ScrollView::touchesBegan(const TouchSet& touches, const Event* event) {
  if (!scrollEnabled_ || touches.empty()) return View::touchesBegan(touches, event);
  beginDrag(touches.front()->windowLocation());
}

void ScrollView::touchesMoved(const TouchSet& touches, const Event* event) {
  if (!scrollEnabled_ || touches.empty()) return View::touchesMoved(touches, event);
  Point now = touches.front()->windowLocation();
  Point delta = now - dragStart_;
  // A move of (6, 8) is exactly 10 long and still waits. Once dragging, shorter distances pass
  // too, so the finger can return to its start.
  if (!dragging_ && std::hypot(delta.x, delta.y) <= kScrollSlop) return;
  dragTo(now);
}

void ScrollView::touchesEnded(const TouchSet& touches, const Event* event) {
  if (!scrollEnabled_ || !dragging_) return View::touchesEnded(touches, event);
  endDrag();
}

void ScrollView::touchesCancelled(const TouchSet& touches, const Event* event) {
  if (!dragging_) return View::touchesCancelled(touches, event);
  cancelDrag();
}

}  // namespace ui
