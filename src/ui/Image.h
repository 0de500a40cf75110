#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

#include "platform/Error.h"
#include "ui/Geometry.h"
#include "ui/NineSliceCache.h"

namespace ui {

// A bitmap with a scale (pixels per point), optionally resizable: cap insets mark the borders that
// keep their size when the image is drawn larger, the middle stretches (nine-slice drawing).
// Images are immutable and shared; the variants (resizable, mirrored, rescaled) share pixels.
// Main loop only.
//
//   auto bubble = Image::named("question-background")->stretchable(20, 15);
//   bubble->drawInRect(cr, Rect(8, 0, 304, 80));
class Image {
 public:
  // Largest picture accepted from data, on each side and in total pixels.
  static constexpr int kMaxSide = 8192;
  static constexpr int64_t kMaxPixels = 16LL * 1024 * 1024;
  // Largest encoded data accepted.
  static constexpr size_t kMaxDataBytes = 32 * 1024 * 1024;

  // Takes a reference on `surface` (an ARGB32 image surface).
  Image(cairo_surface_t* surface, double scale);
  // A picture of `sourcePixels` decoded smaller, into `surface`: it keeps the size in points of
  // the whole picture at `scale` (sourcePixels / scale) and draws its fewer pixels over it.
  Image(cairo_surface_t* surface, double scale, Size sourcePixels);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // The shared image of this name from the art directory: "x" and "x.png" are the same image;
  // "x.svg" is drawn at scale 2, "x@2x.png" is preferred to "x.png". nullptr when there is none.
  static std::shared_ptr<Image> named(const std::string& name);
  // Whether an image of this name exists in the art directory (nothing is decoded).
  static bool exists(const std::string& name);
  // A PNG, JPEG or GIF (its first frame) decoded from `data`, at `scale`. Fails on other formats,
  // damaged data, or pictures past the size limits.
  static platform::Result<std::shared_ptr<Image>> fromData(const std::vector<uint8_t>& data,
                                                           double scale = 1);
  // fromData's image, or nullptr on any failure.
  static std::shared_ptr<Image> withData(const std::vector<uint8_t>& data, double scale = 1);
  // A file in any of the formats above, or an SVG drawn at `scale`.
  static platform::Result<std::shared_ptr<Image>> fromFile(const std::filesystem::path& path,
                                                           double scale = 2);

  // Where named images are looked up: the "art" folder of the resources (ZUB_RESOURCES, then
  // lib/zub/resources beside the executable, then the source tree). setArtDirectory overrides it
  // and empties the cache of named images.
  static std::filesystem::path artDirectory();
  static void setArtDirectory(const std::filesystem::path& directory);

  // Size in points (the picture's pixels divided by the scale).
  Size size() const;
  // Pixels of the picture per point. A picture decoded smaller than it is keeps its own scale:
  // its bitmap holds fewer pixels per point (pixelWidth() / size().width).
  double scale() const { return scale_; }
  // The bitmap held.
  int pixelWidth() const;
  int pixelHeight() const;
  // The pixels of the whole picture; more than the bitmap's when it was decoded smaller.
  Size sourcePixelSize() const { return source_; }
  bool isDownsampled() const;
  cairo_surface_t* surface() const { return surface_; }

  // Borders in points that keep their size when the image is drawn larger.
  const EdgeInsets& capInsets() const { return caps_; }
  bool isResizable() const { return resizable_; }
  // Left and top caps as given; the right and bottom caps are the rest minus one point, the
  // middle point that stretches. A cap of 0 leaves that axis stretching as a whole.
  std::shared_ptr<Image> stretchable(int leftCapWidth, int topCapHeight) const;
  std::shared_ptr<Image> resizable(const EdgeInsets& capInsets) const;
  // The same pixels at another scale (the size in points changes: the picture's pixels, not the
  // bitmap's, divided by `scale`).
  std::shared_ptr<Image> withScale(double scale) const;
  // A copy flipped left to right.
  std::shared_ptr<Image> mirrored() const;

  // Draws the image filling `rect`, nine-slice when resizable. A resizable image drawn smaller than
  // its caps keeps its drawings at the last few sizes, to copy them the next time.
  void drawInRect(cairo_t* cr, const Rect& rect, double alpha = 1) const;
  // Draws the image at its own size with its top-left corner at `point`.
  void drawAtPoint(cairo_t* cr, Point point, double alpha = 1) const;

  // The colour of the pixel at (x, y) in pixels, as premultiplied ARGB; 0 outside. For tests.
  uint32_t pixelAt(int x, int y) const;

  // Writes the pixels to `path` as a PNG file (atomically). Returns the error, or nothing.
  std::optional<platform::Error> writePNG(const std::filesystem::path& path) const;

 private:
  std::shared_ptr<Image> copyWith(double scale, const EdgeInsets& caps, bool resizable) const;
  // Bitmap pixels per point, across and down.
  double pixelsPerPointX() const;
  double pixelsPerPointY() const;
  void drawSlice(cairo_t* cr, const Rect& source, const Rect& target, double alpha) const;
  void drawNineSlice(cairo_t* cr, const Rect& rect, double alpha) const;
  // Draws the nine slices through nineSlices_ when `rect` lies on whole device pixels and the
  // context only scales and moves; false (nothing drawn) otherwise.
  bool drawCachedNineSlice(cairo_t* cr, const Rect& rect, double alpha) const;

  cairo_surface_t* surface_ = nullptr;
  double scale_ = 1;
  Size source_;
  EdgeInsets caps_;
  bool resizable_ = false;
  // Drawings at sizes whose caps shrink (made when first needed).
  mutable std::unique_ptr<NineSliceCache> nineSlices_;
};

}  // namespace ui
