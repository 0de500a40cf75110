#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "ui/DecodeBudget.h"
#include "ui/Image.h"
#include "ui/ImageDecoder.h"
#include "ui/ScaledBitmapWriter.h"

namespace ui {

// One picture being decoded by one of the format decoders (PngDecoder, JpegDecoder, GifDecoder):
// its data and header, the bitmap size asked for, and the budget it runs under. ImageDecoder
// makes it after checking the header against the limits. One decode, one thread.
struct PictureDecodeJob {
  std::string_view data;
  ImageDecoder::Header header;
  // The bitmap's size in pixels (no larger than the picture).
  int outWidth = 0;
  int outHeight = 0;
  double scale = 1;
  const ImageDecoder::Limits& limits;
  DecodeBudget& budget;

  static platform::Error error(long code, const std::string& description) {
    return platform::Error(ImageDecoder::kErrorDomain, code, description);
  }
  // The error of a decode stopped by its budget.
  platform::Error budgetError() const {
    DecodeBudget::Reason reason = budget.reason().value_or(DecodeBudget::Reason::Time);
    return error(reason == DecodeBudget::Reason::Cancelled ? ImageDecoder::kCancelled
                                                           : ImageDecoder::kOverBudget,
                 DecodeBudget::describe(reason));
  }
  // The image of a finished bitmap (a reference the image takes over), or an out-of-memory
  // error for none.
  platform::Result<std::shared_ptr<Image>> imageOf(cairo_surface_t* bitmap) const {
    if (bitmap == nullptr) return error(ImageDecoder::kUndecodable, "out of memory");
    auto image = std::make_shared<Image>(
        bitmap, scale, Size{static_cast<double>(header.width), static_cast<double>(header.height)});
    cairo_surface_destroy(bitmap);
    return image;
  }
};

}  // namespace ui
