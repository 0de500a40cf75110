#include "ui/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace ui {

void ScrollView::setContentSize(Size size) {
  contentSize_ = size;
  setNeedsLayout();
}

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
  applyOffset(clamped({o.x + dx, o.y + dy}), false);
}

void ScrollView::scrollRectToVisible(const Rect& rect) {
  if (!scrollEnabled_) return;
  const Rect& b = bounds();
  auto axis = [](double start, double length, double viewStart, double viewLength) {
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
