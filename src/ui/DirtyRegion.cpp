/*
 * Collects what a window must redraw as a short list of rectangles plus at most one pending move.
 * Every rectangle enters through add(), which drops what is already covered, and a move that
 * cannot be kept is turned into an ordinary rectangle of its area. A window either takes the move
 * and shifts the pixels itself, or drops it and redraws.
 */
#include "ui/DirtyRegion.h"

#include <algorithm>
#include <utility>

namespace ui {

Rect DirtyRegion::bounds() const {
  Rect all = move_ ? move_->area : Rect();
  for (const Rect& rect : rects_) all = all.isEmpty() ? rect : all.unionWith(rect);
  return all;
}

void DirtyRegion::add(const Rect& rect) {
  if (rect.isEmpty()) return;
  // A rectangle inside one already held adds nothing; one that holds others replaces them.
  for (const Rect& held : rects_) {
    if (held.unionWith(rect) == held) return;
  }
  // Reached only when no held rectangle covers the new one, so an equal rectangle is never stored
  // twice.
  std::erase_if(rects_, [&](const Rect& held) { return rect.unionWith(held) == rect; });
  rects_.push_back(rect);
  if (rects_.size() > kMaxRects) {
    Rect all = rects_.front();
    for (const Rect& held : rects_) all = all.unionWith(held);
    rects_ = {all};
  }
}

void DirtyRegion::moveContent(const Rect& area, Point delta) {
  if (area.isEmpty()) return;
  // Only one move can be held, so the earlier area and this one both become plain rectangles.
  if (move_ && !(move_->area == area)) {
    dropMove();
    add(area);
    return;
  }
  // What waits to be drawn in the area moves with the content.
  std::vector<Rect> moved;
  // Gathered apart, since add() changes rects_ during a loop over it. With an area from y 0 to 100
  // and a delta of -40, a part at 50 to 70 is added at 10 to 30; one at 10 to 30 leaves the area
  // and add() ignores it.
  for (const Rect& held : rects_) {
    Rect inside = held.intersection(area);
    if (inside.isEmpty()) continue;
    moved.push_back(inside.offsetBy(delta.x, delta.y).intersection(area));
  }
  for (const Rect& rect : moved) add(rect);
  if (move_) {
    // Moves of one area sum up: -40 and then -10 make a single move of -50.
    move_->delta = {move_->delta.x + delta.x, move_->delta.y + delta.y};
  } else {
    move_ = Move{area, delta};
  }
}

void DirtyRegion::dropMove() {
  if (!move_) return;
  Rect area = move_->area;
  move_.reset();
  add(area);
}

std::optional<DirtyRegion::Move> DirtyRegion::takeMove() {
  return std::exchange(move_, std::nullopt);
}

void DirtyRegion::clear() {
  rects_.clear();
  move_.reset();
}

std::vector<Rect> DirtyRegion::outside(const Rect& area, const Rect& kept) {
  if (kept.isEmpty()) return {area};
  std::vector<Rect> parts;
  // Full-width bands above and below what was kept, then the sides beside it.
  if (kept.minY() > area.minY()) {
    parts.push_back(Rect(area.minX(), area.minY(), area.width(), kept.minY() - area.minY()));
  }
  if (kept.maxY() < area.maxY()) {
    parts.push_back(Rect(area.minX(), kept.maxY(), area.width(), area.maxY() - kept.maxY()));
  }
  if (kept.minX() > area.minX()) {
    parts.push_back(Rect(area.minX(), kept.minY(), kept.minX() - area.minX(), kept.height()));
  }
  if (kept.maxX() < area.maxX()) {
    parts.push_back(Rect(kept.maxX(), kept.minY(), area.maxX() - kept.maxX(), kept.height()));
  }
  return parts;
}

}  // namespace ui
