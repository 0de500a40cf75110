#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/Error.h"
#include "ui/DecodeBudget.h"
#include "ui/Geometry.h"
#include "ui/Image.h"

namespace ui {

// Turns the bytes of a picture from outside (a download, an answer's inline picture) into an
// image: PNG, JPEG and GIF (its first frame) only; anything else, SVG included, is refused.
// Data past the byte limit and pictures past the pixel limits are refused from their headers,
// before anything is decoded. A picture is decoded no larger than it is shown (options.target),
// within a budget: processor time, scans of a progressive JPEG, working memory; and it stops
// soon after its cancellation is set. The image keeps the picture's size in points (pixels /
// options.scale) whatever bitmap it holds. Any thread (it touches no view).
//
//   ImageDecoder::Options options;
//   options.target = {20, 20};   // pixels: a 10 x 10 point view at scale 2
//   auto image = ImageDecoder::decode(bytes, ImageDecoder::Limits{}, options);
class ImageDecoder {
 public:
  static constexpr const char* kErrorDomain = "ui.image";
  enum Code : long {
    kEmpty = 1,
    kTooManyBytes = 2,
    kTooManyPixels = 3,
    kUndecodable = 4,
    kCancelled = 5,
    kOverBudget = 6,  // out of time, scans or working memory
  };
  enum class Format { Png, Jpeg, Gif };

  struct Limits {
    size_t maxBytes = 8 * 1024 * 1024;
    int maxSide = Image::kMaxSide;
    // At most Image::kMaxPixels, whatever is asked.
    int64_t maxPixels = 4096LL * 4096;
    // Processor seconds of one decode.
    double maxSeconds = 3;
    // Scans of one progressive JPEG (a usual one has about ten).
    int maxScans = 100;
    // Memory one decode may use beside the bitmap it makes.
    size_t maxWorkingBytes = 24 * 1024 * 1024;
  };

  struct Options {
    // Pixels the picture is shown in: it is decoded just large enough to cover them, keeping its
    // proportions, never larger than itself. Empty: at its own size.
    Size target;
    // Pixels per point of the image made.
    double scale = 1;
    std::shared_ptr<const DecodeCancellation> cancellation;
  };

  // What a picture's header says.
  struct Header {
    Format format = Format::Png;
    int64_t width = 0;
    int64_t height = 0;
    // A JPEG whose scans each refine the whole picture (it needs all of it in memory).
    bool progressive = false;
    // Rows that do not come top down (interlaced PNG or GIF).
    bool interlaced = false;
  };

  static platform::Result<std::shared_ptr<Image>> decode(std::string_view data,
                                                         const Limits& limits);
  static platform::Result<std::shared_ptr<Image>> decode(std::string_view data,
                                                         const Limits& limits,
                                                         const Options& options);
  // The header of PNG, JPEG or GIF data; nothing for anything else or a header cut short.
  static std::optional<Header> readHeader(std::string_view data);
  // The bitmap's size for a picture of `pixels` shown in `target` pixels.
  static Size decodedSize(Size pixels, Size target);
  // The memory decoding `header` into `target` takes at most: its bitmap and working memory.
  static size_t costOf(const Header& header, Size target);
  // True when `data` looks like SVG text (an "<svg" element near its start).
  static bool looksLikeSvg(std::string_view data);

 private:
  static size_t workingBytesOf(const Header& header, Size target);
};

}  // namespace ui
