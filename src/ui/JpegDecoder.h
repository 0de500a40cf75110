#pragma once

#include <memory>

#include "platform/Error.h"
#include "ui/Image.h"
#include "ui/PictureDecodeJob.h"

namespace ui {

// Decodes JPEG data with libjpeg: scaled down in the decoder itself (by eighths) to the smallest
// size that still covers the bitmap asked for, then averaged down to it a row at a time. Grey,
// colour and CMYK pictures. A progressive picture is refused once it has more scans than the
// budget allows, or when it needs more working memory; the budget is watched while the scans
// are read and between rows. A picture cut short shows what arrived, as browsers show it.
// Any thread.
class JpegDecoder {
 public:
  static platform::Result<std::shared_ptr<Image>> decode(const PictureDecodeJob& job);
  // The eighths to which libjpeg scales a picture of `width` pixels to cover `outWidth` (1..8).
  static int scaleEighths(int64_t width, int64_t outWidth);
};

}  // namespace ui
