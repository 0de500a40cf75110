#pragma once

#include <compare>
#include <cstddef>

namespace ui {

// A row of a table: its section and its row within the section. Value type; any thread.
struct IndexPath {
  size_t section = 0;
  size_t row = 0;
  friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

}  // namespace ui
