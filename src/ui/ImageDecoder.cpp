/*
 * Recognises a picture by its first bytes, checks its size and memory needs against the limits,
 * and then hands a job to the PNG, JPEG or GIF decoder. The header is read without decoding
 * pixels, so an oversized picture is refused before a decoder runs. The same header and target
 * size give the output size, the estimate of working memory and the total cost, which keeps these
 * figures consistent with each other.
 */
#include "ui/ImageDecoder.h"

#include <algorithm>
#include <cmath>

#include "ui/GifDecoder.h"
#include "ui/JpegDecoder.h"
#include "ui/PictureDecodeJob.h"
#include "ui/PngDecoder.h"
#include "ui/ScaledBitmapWriter.h"

namespace ui {
namespace {

platform::Error decodeError(long code, const std::string& description) {
  return platform::Error(ImageDecoder::kErrorDomain, code, description);
}

// The cast to unsigned keeps bytes of 0x80 and above from turning negative when they are widened
// and shifted. Callers check the length first.
uint8_t byteAt(std::string_view d, size_t i) { return static_cast<uint8_t>(d[i]); }
int64_t be16(std::string_view d, size_t i) { return int64_t{byteAt(d, i)} << 8 | byteAt(d, i + 1); }
int64_t be32(std::string_view d, size_t i) { return be16(d, i) << 16 | be16(d, i + 2); }

// Walks the segments after the two-byte start marker until a frame header gives the size. It gives
// up when a segment does not begin with 0xFF or the data ends first.
std::optional<ImageDecoder::Header> jpegHeader(std::string_view d) {
  size_t i = 2;
  // A frame header is read up to byte i + 8, so this bound covers each read in the loop.
  while (i + 9 < d.size()) {
    if (byteAt(d, i) != 0xFF) return std::nullopt;
    uint8_t marker = byteAt(d, i + 1);
    // Extra 0xFF bytes may pad the space before a marker; they are skipped one at a time.
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    // C4, C8 and CC lie in the range of frame markers but do not start a frame.
    bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      ImageDecoder::Header header;
      header.format = ImageDecoder::Format::Jpeg;
      header.height = be16(d, i + 5);
      header.width = be16(d, i + 7);
      // SOF2, SOF6, SOF10 and SOF14 are progressive.
      header.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      return header;
    }
    // The stored length counts its own two bytes but not the marker. A segment at 2 with length 16
    // is followed by the next one at 2 + 2 + 16 = 20.
    i += 2 + static_cast<size_t>(be16(d, i + 2));
  }
  return std::nullopt;
}

// The memory libjpeg keeps for a progressive picture: every coefficient of every component (at
// most four, unsubsampled), two bytes each, in whole blocks.
size_t progressiveCoefficients(const ImageDecoder::Header& header) {
  // Rounds a side up to a multiple of 16: 100 becomes 112, so a 100 by 100 picture is counted as
  // 112 * 112 * 8 = 100352 bytes.
  auto blocks = [](int64_t side) { return static_cast<size_t>((side + 15) / 16 * 16); };
  return blocks(header.width) * blocks(header.height) * 4 * 2;
}

}  // namespace

// A cheap guess from the first 4096 bytes, used only to choose a clearer error message in
// decode(). Past white space and a byte order mark, the text must open with a tag.
bool ImageDecoder::looksLikeSvg(std::string_view data) {
  std::string_view head = data.substr(0, 4096);
  size_t start = head.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  if (head.substr(start, 3) == "\xEF\xBB\xBF") start += 3;
  if (start >= head.size() || head[start] != '<') return false;
  return head.find("<svg") != std::string_view::npos;
}

std::optional<ImageDecoder::Header> ImageDecoder::readHeader(std::string_view d) {
  static const std::string_view kPng("\x89PNG\r\n\x1A\n", 8);
  // The 29 bytes reach through the interlace flag at offset 28, the last header field read here.
  if (d.size() >= 29 && d.substr(0, 8) == kPng && d.substr(12, 4) == "IHDR") {
    Header header;
    header.format = Format::Png;
    header.width = be32(d, 16);
    header.height = be32(d, 20);
    header.interlaced = byteAt(d, 28) != 0;
    return header;
  }
  if (d.size() >= 13 && (d.substr(0, 6) == "GIF87a" || d.substr(0, 6) == "GIF89a")) {
    Header header;
    header.format = Format::Gif;
    // GIF stores its sizes low byte first, unlike PNG and JPEG.
    header.width = byteAt(d, 6) | byteAt(d, 7) << 8;
    header.height = byteAt(d, 8) | byteAt(d, 9) << 8;
    // Whether the first frame is interlaced is only known at the frame: assume it is.
    header.interlaced = true;
    return header;
  }
  if (d.size() >= 4 && byteAt(d, 0) == 0xFF && byteAt(d, 1) == 0xD8) return jpegHeader(d);
  return std::nullopt;
}

Size ImageDecoder::decodedSize(Size pixels, Size target) {
  if (pixels.width < 1 || pixels.height < 1) return pixels;
  double factor = 1;
  if (target.width > 0 && target.height > 0) {
    // The larger ratio makes the result cover the target on both axes, and the cap of 1 prevents
    // enlarging. 4000 by 3000 for a target of 1000 by 1000 uses 1/3 and gives 1334 by 1000.
    factor = std::min(1.0, std::max(target.width / pixels.width, target.height / pixels.height));
  }
  auto side = [factor](double whole) {
    // The small subtraction keeps floating-point error from pushing an exact side up by one pixel.
    return std::clamp(std::ceil(whole * factor - 1e-9), 1.0, whole);
  };
  return {side(pixels.width), side(pixels.height)};
}

// An estimate made from the header alone, before anything is allocated. The sides are narrowed to
// int, so they must already be in range, as decode() ensures before calling.
size_t ImageDecoder::workingBytesOf(const Header& header, Size target) {
  Size out =
      decodedSize({static_cast<double>(header.width), static_cast<double>(header.height)}, target);
  int w = static_cast<int>(header.width), h = static_cast<int>(header.height);
  int ow = static_cast<int>(out.width), oh = static_cast<int>(out.height);
  auto order =
      header.interlaced ? ScaledBitmapWriter::Order::Any : ScaledBitmapWriter::Order::TopDown;
  // A row or two of the picture in the decoder's hands, and the writer's sums.
  size_t rows = static_cast<size_t>(w) * 4 * 3;
  size_t bytes = rows + ScaledBitmapWriter::workingBytes(w, h, ow, oh, order);
  if (header.format == Format::Jpeg) {
    // libjpeg's own buffers: sixteen rows of each component, and every coefficient when
    // progressive.
    bytes += static_cast<size_t>(w) * 16 * 4;
    if (header.progressive) bytes += progressiveCoefficients(header);
  }
  return bytes;
}

size_t ImageDecoder::costOf(const Header& header, Size target) {
  Size out =
      decodedSize({static_cast<double>(header.width), static_cast<double>(header.height)}, target);
  // Four bytes for each pixel of the finished bitmap, plus the memory in use while decoding.
  return static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4 +
         workingBytesOf(header, target);
}

platform::Result<std::shared_ptr<Image>> ImageDecoder::decode(std::string_view data,
                                                              const Limits& limits) {
  return decode(data, limits, Options{});
}

platform::Result<std::shared_ptr<Image>> ImageDecoder::decode(std::string_view data,
                                                              const Limits& limits,
                                                              const Options& options) {
  if (data.empty()) return decodeError(kEmpty, "no image data");
  if (data.size() > limits.maxBytes) return decodeError(kTooManyBytes, "image data too large");
  std::optional<Header> header = readHeader(data);
  if (!header) {
    if (looksLikeSvg(data)) {
      return decodeError(kUndecodable, "SVG pictures are only drawn from our own artwork");
    }
    return decodeError(kUndecodable, "not a PNG, JPEG or GIF image");
  }
  // A caller's limit can lower the maximum number of pixels but not raise it above the Image
  // limit.
  int64_t maxPixels = std::min<int64_t>(limits.maxPixels, Image::kMaxPixels);
  if (header->width <= 0 || header->height <= 0) {
    return decodeError(kUndecodable, "the picture has no size");
  }
  // The sides are tested first, so the product is only formed for sides within maxSide.
  if (header->width > limits.maxSide || header->height > limits.maxSide ||
      header->width * header->height > maxPixels) {
    return decodeError(kTooManyPixels, "image too large");
  }
  Size out = decodedSize({static_cast<double>(header->width), static_cast<double>(header->height)},
                         options.target);
  DecodeBudget budget(limits.maxSeconds, limits.maxScans, options.cancellation);
  size_t working = workingBytesOf(*header, options.target);
  if (working > limits.maxWorkingBytes) {
    budget.stop(DecodeBudget::Reason::Memory);
    return decodeError(kOverBudget, DecodeBudget::describe(DecodeBudget::Reason::Memory));
  }
  // Work that is already cancelled or out of budget ends here, before a decoder starts.
  if (std::optional<DecodeBudget::Reason> reason = budget.spent()) {
    return decodeError(*reason == DecodeBudget::Reason::Cancelled ? kCancelled : kOverBudget,
                       DecodeBudget::describe(*reason));
  }
  // Counted while the decode runs; the bitmap is counted by the writer.
  DecodedImageMemory::Working counted(working);
  PictureDecodeJob job{data,
                       *header,
                       static_cast<int>(out.width),
                       static_cast<int>(out.height),
                       options.scale > 0 ? options.scale : 1,
                       limits,
                       budget};
  switch (header->format) {
    case Format::Png:
      return PngDecoder::decode(job);
    case Format::Jpeg:
      return JpegDecoder::decode(job);
    case Format::Gif:
      return GifDecoder::decode(job);
  }
  return decodeError(kUndecodable, "not a PNG, JPEG or GIF image");
}

}  // namespace ui
