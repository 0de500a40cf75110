#pragma once

#include <cairo.h>

#include <cstddef>

namespace ui {

// The memory that decoded pictures take: the bitmaps the decoders made, for as long as anything
// holds them (a cache, a view, a drawing), and the working buffers of the decodes under way.
// Counted so that the bound the image loader keeps can be measured. Any thread.
//
//   DecodedImageMemory::resetPeak();
//   ... show a page of pictures ...
//   size_t most = DecodedImageMemory::peakBytes();
class DecodedImageMemory {
 public:
  // Counts the pixels of `surface` (an image surface) until it is destroyed.
  static void trackSurface(cairo_surface_t* surface);
  static size_t currentBytes();
  // The most counted at once since the last resetPeak() (or since the start).
  static size_t peakBytes();
  static void resetPeak();

  // Counts `bytes` of working memory for as long as it lives.
  class Working {
   public:
    explicit Working(size_t bytes = 0);
    ~Working();
    Working(const Working&) = delete;
    Working& operator=(const Working&) = delete;
    // Counts `bytes` in place of what was counted.
    void resize(size_t bytes);

   private:
    size_t bytes_ = 0;
  };

 private:
  static void add(size_t bytes);
  static void remove(size_t bytes);
};

}  // namespace ui
