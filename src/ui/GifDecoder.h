#pragma once

#include <memory>

#include "platform/Error.h"
#include "ui/Image.h"
#include "ui/PictureDecodeJob.h"

namespace ui {

// Decodes the first frame of GIF data with giflib, a line at a time, on the picture's logical
// screen (clear where the frame does not reach, and where its transparent colour is); later
// frames are never read. Interlaced frames are put together in their own order. Any thread.
class GifDecoder {
 public:
  static platform::Result<std::shared_ptr<Image>> decode(const PictureDecodeJob& job);
};

}  // namespace ui
