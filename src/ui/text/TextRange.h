#pragma once

#include <algorithm>
#include <cstddef>

namespace ui {

// A range of characters (Unicode code points) in a styled text: `location` is the first, `length`
// how many. Value type; any thread.
struct TextRange {
  size_t location = 0;
  size_t length = 0;

  size_t end() const { return location + length; }
  bool contains(size_t index) const { return index >= location && index < end(); }
  // The common part; empty (at the larger start) when there is none.
  TextRange intersection(const TextRange& o) const {
    size_t start = std::max(location, o.location);
    size_t stop = std::min(end(), o.end());
    return stop > start ? TextRange{start, stop - start} : TextRange{start, 0};
  }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

}  // namespace ui
