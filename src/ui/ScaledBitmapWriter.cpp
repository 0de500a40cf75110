/*
 * Shrinks a picture by averaging boxes of pixels. Integer division of its coordinates assigns an
 * input pixel to one output pixel, where its premultiplied channels are summed and later divided
 * by the count. In top-down order a single row of sums is written out when input for a later
 * output row arrives, and finish writes the last one; in any order the sums of all output rows are
 * kept until finish. At equal sizes the sums are bypassed and addPixels writes to the surface
 * itself.
 */
#include "ui/ScaledBitmapWriter.h"

#include <algorithm>

namespace ui {
namespace {

constexpr size_t kSumsPerPixel = 5;  // red, green, blue, alpha (premultiplied), count

}  // namespace

// For 4096 x 4096 down to 20 x 20, the column table takes 4096 * 4 = 16384 bytes. The sums add 20
// * 5 * 4 = 400 bytes top down, or 8000 in any order.
size_t ScaledBitmapWriter::workingBytes(int width, int height, int outWidth, int outHeight,
                                        Order order) {
  if (width <= 0 || outWidth <= 0 || outHeight <= 0) return 0;
  if (outWidth == width && outHeight == height) return 0;  // written straight in
  size_t rows = order == Order::Any ? static_cast<size_t>(outHeight) : 1;
  return static_cast<size_t>(width) * sizeof(int) +
         static_cast<size_t>(outWidth) * rows * kSumsPerPixel * sizeof(uint32_t);
}

std::unique_ptr<ScaledBitmapWriter> ScaledBitmapWriter::create(int width, int height, int outWidth,
                                                               int outHeight, Order order) {
  // Enlarging is refused as well: with no more output columns and rows than input ones, each
  // output pixel has at least one input pixel to average.
  if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0 || outWidth > width ||
      outHeight > height) {
    return nullptr;
  }
  std::unique_ptr<ScaledBitmapWriter> writer(
      new ScaledBitmapWriter(width, height, outWidth, outHeight, order));
  if (writer->surface_ == nullptr) return nullptr;
  return writer;
}

ScaledBitmapWriter::ScaledBitmapWriter(int width, int height, int outWidth, int outHeight,
                                       Order order)
    : width_(width), height_(height), outWidth_(outWidth), outHeight_(outHeight), order_(order) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, outWidth, outHeight);
  // Cairo reports failure through the status of a surface that is not null. Leaving surface_ null
  // tells create that the bitmap could not be made.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  surface_ = surface;
  DecodedImageMemory::trackSurface(surface_);
  // Cairo asks for a flush before its pixels are touched directly; finish marks the surface dirty
  // to match.
  cairo_surface_flush(surface_);
  data_ = cairo_image_surface_get_data(surface_);
  stride_ = cairo_image_surface_get_stride(surface_);
  if (direct()) return;
  working_.resize(workingBytes(width, height, outWidth, outHeight, order));
  outColumn_.resize(static_cast<size_t>(width));
  // Computed once because each row needs the same mapping. From 10 columns to 4 it gives 0 0 0 1 1
  // 2 2 2 3 3. The product is 64-bit since it can exceed an int.
  for (int x = 0; x < width; ++x) {
    outColumn_[static_cast<size_t>(x)] =
        static_cast<int>(static_cast<int64_t>(x) * outWidth / width);
  }
  size_t rows = order == Order::Any ? static_cast<size_t>(outHeight) : 1;
  sums_.assign(static_cast<size_t>(outWidth) * rows * kSumsPerPixel, 0);
}

ScaledBitmapWriter::~ScaledBitmapWriter() {
  if (surface_) cairo_surface_destroy(surface_);
}

int ScaledBitmapWriter::outRowOf(int y) const {
  return static_cast<int>(static_cast<int64_t>(y) * outHeight_ / height_);
}

void ScaledBitmapWriter::addPixels(int y, int x0, int step, const uint8_t* rgba, int count) {
  // The surface is null after finish, so late pixels are dropped here.
  if (!surface_ || y < 0 || y >= height_ || step <= 0) return;
  if (direct()) {
    auto* row = reinterpret_cast<uint32_t*>(data_ + static_cast<size_t>(y) * stride_);
    for (int i = 0, x = x0; i < count; ++i, x += step, rgba += 4) {
      if (x < 0 || x >= width_) continue;
      uint32_t a = rgba[3];
      // Premultiplies, rounding down: red 200 at alpha 128 is stored as 100.
      row[x] = a << 24 | (rgba[0] * a / 255) << 16 | (rgba[1] * a / 255) << 8 | rgba[2] * a / 255;
    }
    return;
  }
  int outRow = outRowOf(y);
  uint32_t* sums = sums_.data();
  if (order_ == Order::TopDown) {
    // That output row has already been written and its sums cleared, so late input would replace
    // the average with a partial one.
    if (outRow < summedRow_) return;
    // With 10 rows shrunk to 4, input row 3 is the first of output row 1 and so causes row 0 to be
    // written. The start value -1 means that nothing is summed yet.
    if (outRow != summedRow_) {
      if (summedRow_ >= 0) writeRow(summedRow_, sums);
      std::fill(sums_.begin(), sums_.end(), 0);
      summedRow_ = outRow;
    }
  } else {
    sums += static_cast<size_t>(outRow) * static_cast<size_t>(outWidth_) * kSumsPerPixel;
  }
  for (int i = 0, x = x0; i < count; ++i, x += step, rgba += 4) {
    if (x < 0 || x >= width_) continue;
    uint32_t a = rgba[3];
    uint32_t* cell = sums + static_cast<size_t>(outColumn_[static_cast<size_t>(x)]) * kSumsPerPixel;
    // Summing premultiplied values keeps the colour of transparent pixels out of the result: an
    // opaque red and a clear green pixel average to red 128, green 0, alpha 128. A 32-bit sum has
    // room for 16,843,009 pixels of value 255.
    cell[0] += rgba[0] * a / 255;
    cell[1] += rgba[1] * a / 255;
    cell[2] += rgba[2] * a / 255;
    cell[3] += a;
    cell[4] += 1;
  }
}

void ScaledBitmapWriter::writeRow(int row, const uint32_t* sums) {
  auto* out = reinterpret_cast<uint32_t*>(data_ + static_cast<size_t>(row) * stride_);
  for (int x = 0; x < outWidth_; ++x, sums += kSumsPerPixel) {
    uint32_t n = sums[4];
    // No input reached this pixel, so it stays clear and the division by zero is avoided.
    if (n == 0) continue;
    // Adding n / 2 rounds to the nearest value, so 255 over 2 pixels gives 128; 64 bits keep that
    // addition from overflowing. A channel's sum is at most the alpha sum, so the result stays
    // validly premultiplied.
    auto mean = [n](uint32_t sum) { return static_cast<uint32_t>((uint64_t{sum} + n / 2) / n); };
    out[x] = mean(sums[3]) << 24 | mean(sums[0]) << 16 | mean(sums[1]) << 8 | mean(sums[2]);
  }
}

cairo_surface_t* ScaledBitmapWriter::finish() {
  if (!surface_) return nullptr;
  if (!direct()) {
    if (order_ == Order::TopDown) {
      // No later row arrives to push out the last sums, so they are written here.
      if (summedRow_ >= 0) writeRow(summedRow_, sums_.data());
    } else {
      for (int row = 0; row < outHeight_; ++row) {
        writeRow(row, sums_.data() + static_cast<size_t>(row) * static_cast<size_t>(outWidth_) *
                                         kSumsPerPixel);
      }
    }
  }
  sums_.clear();
  sums_.shrink_to_fit();
  outColumn_.clear();
  outColumn_.shrink_to_fit();
  working_.resize(0);
  cairo_surface_mark_dirty(surface_);
  cairo_surface_t* done = surface_;
  // Passes the reference to the caller: the destructor no longer releases it, and a second call
  // returns nullptr.
  surface_ = nullptr;
  return done;
}

}  // namespace ui
