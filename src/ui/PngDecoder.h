#pragma once

#include <memory>

#include "platform/Error.h"
#include "ui/Image.h"
#include "ui/PictureDecodeJob.h"

namespace ui {

// Decodes PNG data with libpng a row at a time into a ScaledBitmapWriter, so that a large picture
// shown small never needs its whole bitmap: every bit depth and colour type, palette and
// transparency chunks, Adam7 interlacing (each pass's pixels go where they stand). Any damage
// fails the decode. Any thread.
class PngDecoder {
 public:
  static platform::Result<std::shared_ptr<Image>> decode(const PictureDecodeJob& job);
};

}  // namespace ui
