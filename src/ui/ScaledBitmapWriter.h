#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/DecodedImageMemory.h"

namespace ui {

// Turns the rows of a picture of width x height pixels into a bitmap of outWidth x outHeight
// (no larger), each output pixel the average of the picture's pixels it covers. Rows come as
// straight (not premultiplied) RGBA bytes; the bitmap is premultiplied ARGB32, as Cairo draws
// it. At the picture's own size the pixels are written straight in; smaller, only a row of sums
// is kept while the rows come top down, or a sum per output pixel when they may come in any
// order (interlaced pictures). Pixels never given stay clear. One decode, one thread.
//
//   auto writer = ScaledBitmapWriter::create(4096, 4096, 20, 20,
//   ScaledBitmapWriter::Order::TopDown); for (int y = 0; y < 4096; ++y) writer->addRow(y, row(y));
//   cairo_surface_t* bitmap = writer->finish();
class ScaledBitmapWriter {
 public:
  enum class Order { TopDown, Any };

  // nullptr when the sizes are not positive or the bitmap cannot be made.
  static std::unique_ptr<ScaledBitmapWriter> create(int width, int height, int outWidth,
                                                    int outHeight, Order order);
  // The memory beside the bitmap that such a writer needs (its sums and column table).
  static size_t workingBytes(int width, int height, int outWidth, int outHeight, Order order);
  ~ScaledBitmapWriter();
  ScaledBitmapWriter(const ScaledBitmapWriter&) = delete;
  ScaledBitmapWriter& operator=(const ScaledBitmapWriter&) = delete;

  // `count` pixels of row `y`: pixel i stands at column x0 + i * step. Pixels outside the
  // picture, and rows above the one being summed in top-down order, are ignored.
  void addPixels(int y, int x0, int step, const uint8_t* rgba, int count);
  void addRow(int y, const uint8_t* rgba) { addPixels(y, 0, 1, rgba, width_); }

  // The bitmap, counted by DecodedImageMemory; the caller owns the reference. The writer takes
  // no more rows afterwards.
  cairo_surface_t* finish();

  int outWidth() const { return outWidth_; }
  int outHeight() const { return outHeight_; }

 private:
  ScaledBitmapWriter(int width, int height, int outWidth, int outHeight, Order order);
  bool direct() const { return outWidth_ == width_ && outHeight_ == height_; }
  int outRowOf(int y) const;
  // Writes output row `row` from `sums` (five numbers per pixel: the premultiplied channels
  // and how many pixels were summed).
  void writeRow(int row, const uint32_t* sums);

  int width_, height_, outWidth_, outHeight_;
  Order order_;
  cairo_surface_t* surface_ = nullptr;
  unsigned char* data_ = nullptr;
  int stride_ = 0;
  std::vector<int> outColumn_;
  std::vector<uint32_t> sums_;
  int summedRow_ = -1;
  DecodedImageMemory::Working working_;
};

}  // namespace ui
