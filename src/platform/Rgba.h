#pragma once

namespace platform {

// A colour as red, green, blue and alpha components, each from 0 to 1. A plain value; any thread.
struct Rgba {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  friend bool operator==(const Rgba&, const Rgba&) = default;
};

}  // namespace platform
