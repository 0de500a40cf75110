#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

// Plain geometry in points (doubles), with the phone framework's conventions: the origin is the
// top-left corner and y grows downwards. Value types; any thread.

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
  Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
  Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

enum class RectEdge { MinX, MinY, MaxX, MaxY };

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(Point origin, Size size) : origin(origin), size(size) {}
  Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
  friend bool operator==(const Rect&, const Rect&) = default;

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  // Edges of the rectangle made standard (negative sizes count from the other side).
  double minX() const { return std::min(origin.x, origin.x + size.width); }
  double maxX() const { return std::max(origin.x, origin.x + size.width); }
  double minY() const { return std::min(origin.y, origin.y + size.height); }
  double maxY() const { return std::max(origin.y, origin.y + size.height); }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  Point center() const { return {midX(), midY()}; }

  bool isEmpty() const { return size.width == 0 || size.height == 0; }
  // Half-open: the minimum edges are inside, the maximum edges are not.
  bool contains(Point p) const {
    return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
  }
  bool intersects(const Rect& o) const {
    return !isEmpty() && !o.isEmpty() && minX() < o.maxX() && o.minX() < maxX() &&
           minY() < o.maxY() && o.minY() < maxY();
  }
  // The common part; an empty rectangle at the origin when there is none.
  Rect intersection(const Rect& o) const {
    if (!intersects(o)) return Rect();
    double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
    double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
  }
  Rect unionWith(const Rect& o) const {
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
    double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
  }
  Rect offsetBy(double dx, double dy) const {
    return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
  }
  Rect insetBy(double dx, double dy) const {
    return Rect(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy);
  }
  Rect inset(const EdgeInsets& e) const {
    return Rect(origin.x + e.left, origin.y + e.top, size.width - e.left - e.right,
                size.height - e.top - e.bottom);
  }
  // Rounded outwards to whole points.
  Rect integral() const {
    double x0 = std::floor(minX()), y0 = std::floor(minY());
    return Rect(x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0);
  }

  // Cuts `amount` off the given edge: returns {slice, remainder}. The amount is clamped to the
  // rectangle's extent on that axis.
  std::pair<Rect, Rect> divide(double amount, RectEdge edge) const {
    Rect r(minX(), minY(), maxX() - minX(), maxY() - minY());
    bool horizontal = edge == RectEdge::MinX || edge == RectEdge::MaxX;
    double extent = horizontal ? r.size.width : r.size.height;
    amount = std::clamp(amount, 0.0, extent);
    Rect slice = r, rest = r;
    switch (edge) {
      case RectEdge::MinX:
        slice.size.width = amount;
        rest.origin.x += amount;
        rest.size.width -= amount;
        break;
      case RectEdge::MaxX:
        slice.origin.x = r.maxX() - amount;
        slice.size.width = amount;
        rest.size.width -= amount;
        break;
      case RectEdge::MinY:
        slice.size.height = amount;
        rest.origin.y += amount;
        rest.size.height -= amount;
        break;
      case RectEdge::MaxY:
        slice.origin.y = r.maxY() - amount;
        slice.size.height = amount;
        rest.size.height -= amount;
        break;
    }
    return {slice, rest};
  }
};

}  // namespace ui
