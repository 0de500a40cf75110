#pragma once

namespace platform {

// A colour as red, green, blue and alpha components from 0 to 1. A plain value; any thread.
struct Rgba {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  friend bool operator==(const Rgba& a, const Rgba& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
  }
};

}  // namespace platform
