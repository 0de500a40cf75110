#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/Error.h"
#include "ui/Image.h"

namespace ui {

// Turns downloaded bytes into an image at scale 1: PNG, JPEG and GIF (first frame) through
// Image::fromData, SVG drawn at its own size. Data past the byte limit, or a picture past the
// pixel limits, is refused before it is drawn. The data is untrusted: an SVG gets no base
// location, so it can load nothing from files or the network. Any thread (it touches no view).
class ImageDecoder {
 public:
  static constexpr const char* kErrorDomain = "ui.image";
  enum Code : long { kEmpty = 1, kTooManyBytes = 2, kTooManyPixels = 3, kUndecodable = 4 };

  struct Limits {
    size_t maxBytes = 8 * 1024 * 1024;
    int maxSide = Image::kMaxSide;
    int64_t maxPixels = 4096LL * 4096;
  };

  static platform::Result<std::shared_ptr<Image>> decode(std::string_view data,
                                                         const Limits& limits);
  // True when `data` looks like SVG text (an "<svg" element near its start).
  static bool looksLikeSvg(std::string_view data);

 private:
  static platform::Result<std::shared_ptr<Image>> decodeSvg(std::string_view data,
                                                            const Limits& limits);
};

}  // namespace ui
