#pragma once

#include <cstdint>
#include <string>

#include "ui/Image.h"

namespace ui {

// How far two pictures differ, pixel by pixel: used to compare screenshots with reference
// pictures, allowing for small changes (anti-aliasing, a blinking caret).
//
//   ImageComparison difference = ImageComparison::between(*shot, *reference, 24);
//   if (!difference.withinTolerance(0.02)) ADD_FAILURE() << difference.description();
struct ImageComparison {
  // False when the pixel sizes differ; nothing else is compared then.
  bool sameSize = false;
  int64_t pixelCount = 0;
  // Pixels where any channel differs by more than the tolerance given to between().
  int64_t differingPixels = 0;
  // The largest difference of one channel over all pixels (0...255).
  int maximumChannelDifference = 0;

  // Compares the un-premultiplied channels (alpha, red, green, blue) of every pixel.
  static ImageComparison between(const Image& a, const Image& b, int channelTolerance);

  // The share of differing pixels (0...1); 1 when the sizes differ.
  double differingFraction() const;
  // Same size, and at most `fraction` of the pixels differ.
  bool withinTolerance(double fraction) const;
  std::string description() const;
};

}  // namespace ui
