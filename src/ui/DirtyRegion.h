#pragma once

#include <optional>
#include <vector>

#include "ui/Geometry.h"

namespace ui {

// The parts of a window to draw again, in window points: a few rectangles (their bounding box
// once there would be too many), and at most one move of drawn content, a scroll view's content
// moved by `delta` within `area` since the last drawing. The pixels of a move can be moved on the
// surface instead of drawn again; then only what the move uncovered, and what changed, is drawn.
// Main loop only.
//
//   DirtyRegion dirty;
//   dirty.moveContent(tableArea, {0, -40});   // scrolled down by 40 points
//   dirty.add(newCellFrame);
//   for (const Rect& part : dirty.rects()) ...
class DirtyRegion {
 public:
  struct Move {
    Rect area;
    Point delta;
  };
  static constexpr size_t kMaxRects = 8;

  bool isEmpty() const { return rects_.empty() && !move_; }
  const std::vector<Rect>& rects() const { return rects_; }
  const std::optional<Move>& move() const { return move_; }
  // Everything asked for: the rectangles and the moved area.
  Rect bounds() const;

  void add(const Rect& rect);
  // Content in `area` moved by `delta`. A part of `area` already waiting to be drawn moves with
  // it (and stays too). A move of another area than the first cancels moving: both areas are
  // then simply drawn again.
  void moveContent(const Rect& area, Point delta);
  // Gives up the move: its area is drawn again instead.
  void dropMove();
  // Takes the move away, for the window to carry it out (nothing is added in its place).
  std::optional<Move> takeMove();
  void clear();

  // The parts of `area` outside `kept` (a rectangle inside it): at most four.
  static std::vector<Rect> outside(const Rect& area, const Rect& kept);

 private:
  std::vector<Rect> rects_;
  std::optional<Move> move_;
};

}  // namespace ui
