/*
 * Measures how far two bitmaps differ by walking their pixels once and keeping counts, from which
 * the fraction, the tolerance check and the text are worked out. Bitmaps of unequal size are not
 * walked, and they fail every tolerance.
 */
#include "ui/ImageComparison.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ui {

namespace {

// One channel of a premultiplied ARGB pixel, un-premultiplied.
int channel(uint32_t pixel, int shift) {
  int alpha = static_cast<int>(pixel >> 24);
  int value = static_cast<int>((pixel >> shift) & 0xFF);
  // Alpha is not premultiplied, and at full opacity the stored value is already the colour.
  // Returning at alpha 0 also avoids dividing by zero.
  if (shift == 24 || alpha == 0 || alpha == 255) return value;
  // Adding half of alpha rounds to nearest: a value of 64 at alpha 128 gives (16320 + 64) / 128 =
  // 128.
  return std::min(255, (value * 255 + alpha / 2) / alpha);
}

}  // namespace

ImageComparison ImageComparison::between(const Image& a, const Image& b, int channelTolerance) {
  ImageComparison result;
  if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return result;
  result.sameSize = true;
  result.pixelCount = static_cast<int64_t>(a.pixelWidth()) * a.pixelHeight();
  for (int y = 0; y < a.pixelHeight(); ++y) {
    for (int x = 0; x < a.pixelWidth(); ++x) {
      uint32_t pa = a.pixelAt(x, y);
      uint32_t pb = b.pixelAt(x, y);
      if (pa == pb) continue;
      int worst = 0;
      for (int shift : {24, 16, 8, 0}) {
        worst = std::max(worst, std::abs(channel(pa, shift) - channel(pb, shift)));
      }
      // Differences within the tolerance count here too, so the maximum can be above zero with no
      // differing pixels.
      result.maximumChannelDifference = std::max(result.maximumChannelDifference, worst);
      if (worst > channelTolerance) ++result.differingPixels;
    }
  }
  return result;
}

double ImageComparison::differingFraction() const {
  if (!sameSize) return 1;
  if (pixelCount == 0) return 0;
  return static_cast<double>(differingPixels) / static_cast<double>(pixelCount);
}

bool ImageComparison::withinTolerance(double fraction) const {
  return sameSize && differingFraction() <= fraction;
}

std::string ImageComparison::description() const {
  if (!sameSize) return "the pictures differ in size";
  char text[160];
  std::snprintf(text, sizeof text,
                "%lld of %lld pixels differ (%.3f%%), largest channel difference %d",
                static_cast<long long>(differingPixels), static_cast<long long>(pixelCount),
                differingFraction() * 100, maximumChannelDifference);
  return text;
}

}  // namespace ui
