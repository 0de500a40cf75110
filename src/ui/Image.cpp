/*
 * Loads pictures from files or encoded bytes and draws them with cairo, whole or as nine slices. A
 * named lookup goes through the cache, then the candidate files, then fromFile, which renders SVG
 * itself and hands other bytes to fromData and the decoder. Variants are built on the same cairo
 * surface, except the mirrored one, which paints a new surface. Sizes and caps are in points, and
 * drawSlice turns them into bitmap pixels, so a picture decoded smaller still covers its full
 * size.
 */
#include "ui/Image.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include <librsvg/rsvg.h>

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "ui/ImageDecoder.h"

namespace ui {
namespace {

// Keyed by the name without its PNG extension. Only successful loads are stored, so a missing or
// failed name is looked up on disk again at the next call.
std::map<std::string, std::shared_ptr<Image>>& namedCache() {
  static std::map<std::string, std::shared_ptr<Image>> cache;
  return cache;
}

// An empty path means no override: artDirectory() then falls back to the resources.
std::filesystem::path& artOverride() {
  static std::filesystem::path directory;
  return directory;
}

// Only the PNG extension is dropped: "star.png" gives "star", while "star.svg" stays whole. A name
// that is nothing but the extension is kept, so the result is not empty for a nonempty name.
std::string baseName(const std::string& name) {
  std::string base = name;
  for (const char* ext : {".png", ".PNG"}) {
    size_t n = std::string(ext).size();
    if (base.size() > n && base.compare(base.size() - n, n, ext) == 0) base.resize(base.size() - n);
  }
  return base;
}

// A name is a plain file name: no separators, no parent references, nothing hidden.
bool safeName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name.front() != '.';
}

struct Candidate {
  std::filesystem::path path;
  double scale;
};

// The order is the preference, since callers take the first file that exists. The scale goes with
// the file: an SVG is rendered at two pixels per point, like the @2x bitmap.
std::vector<Candidate> candidates(const std::string& base) {
  auto dir = Image::artDirectory();
  return {{dir / (base + "@2x.png"), 2},
          {dir / (base + ".svg"), 2},
          {dir / (base + ".png"), 1},
          {dir / (base + ".jpg"), 1}};
}

platform::Error imageError(long code, const std::string& description) {
  return platform::Error("ZubImage", code, description);
}

}  // namespace

// The image holds its own reference, so the caller still has to destroy the one it created. A
// scale that is zero, negative or not a number becomes 1, which keeps the divisions by scale_
// valid.
Image::Image(cairo_surface_t* surface, double scale)
    : surface_(cairo_surface_reference(surface)),
      scale_(scale > 0 ? scale : 1),
      source_{static_cast<double>(cairo_image_surface_get_width(surface)),
              static_cast<double>(cairo_image_surface_get_height(surface))} {}

Image::Image(cairo_surface_t* surface, double scale, Size sourcePixels) : Image(surface, scale) {
  // A source size under one pixel is ignored and the bitmap's own size stays, so the
  // pixels-per-point methods do not divide by zero here.
  if (sourcePixels.width >= 1 && sourcePixels.height >= 1) source_ = sourcePixels;
}

Image::~Image() { cairo_surface_destroy(surface_); }

std::filesystem::path Image::artDirectory() {
  if (!artOverride().empty()) return artOverride();
  return platform::Resources::path("art");
}

void Image::setArtDirectory(const std::filesystem::path& directory) {
  artOverride() = directory;
  // The keys hold no directory, so entries from the old one would otherwise answer for the new
  // one. Images already handed out live on through their shared pointers.
  namedCache().clear();
}

bool Image::exists(const std::string& name) {
  if (!safeName(name)) return false;
  std::error_code ec;
  for (const auto& c : candidates(baseName(name))) {
    // With an error code, a failing file system call counts as "no such file" instead of throwing.
    if (std::filesystem::is_regular_file(c.path, ec)) return true;
  }
  return false;
}

std::shared_ptr<Image> Image::named(const std::string& name) {
  if (!safeName(name)) return nullptr;
  std::string base = baseName(name);
  auto& cache = namedCache();
  if (auto it = cache.find(base); it != cache.end()) return it->second;
  std::error_code ec;
  for (const auto& c : candidates(base)) {
    if (!std::filesystem::is_regular_file(c.path, ec)) continue;
    auto image = fromFile(c.path, c.scale);
    // The first file that exists decides: when it cannot be loaded, the later candidates are not
    // tried.
    if (!image) {
      ZUB_LOG_WARNING("image \"%s\": %s", name.c_str(), image.error().description.c_str());
      return nullptr;
    }
    cache[base] = *image;
    return *image;
  }
  ZUB_LOG_DEBUG("no image named \"%s\"", name.c_str());
  return nullptr;
}

platform::Result<std::shared_ptr<Image>> Image::fromFile(const std::filesystem::path& path,
                                                         double scale) {
  if (path.extension() == ".svg") {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &error);
    if (handle == nullptr) {
      std::string message = error ? error->message : "unreadable";
      if (error) g_error_free(error);
      return imageError(2, path.filename().string() + ": " + message);
    }
    double w = 0, h = 0;
    // The scaled size is checked before the surface is created, so an oversized drawing costs no
    // bitmap memory.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) || w <= 0 || h <= 0 ||
        w * scale > kMaxSide || h * scale > kMaxSide) {
      g_object_unref(handle);
      return imageError(3, path.filename().string() + ": the picture has no usable size");
    }
    // Rounding up keeps a fractional edge from being cut off: 10.3 points at scale 2 are 20.6
    // pixels, drawn into a bitmap of 21. The image then measures 21 / 2 = 10.5 points.
    int pw = static_cast<int>(std::ceil(w * scale)), ph = static_cast<int>(std::ceil(h * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, w * scale, h * scale};
    bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    g_object_unref(handle);
    if (!ok) {
      std::string message = error ? error->message : "cannot draw";
      if (error) g_error_free(error);
      cairo_surface_destroy(surface);
      return imageError(2, path.filename().string() + ": " + message);
    }
    auto image = std::make_shared<Image>(surface, scale);
    // The image took its own reference, so this drops only the local one.
    cairo_surface_destroy(surface);
    return image;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return imageError(1, path.filename().string() + ": cannot be read");
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return fromData(data, scale);
}

platform::Result<std::shared_ptr<Image>> Image::fromData(const std::vector<uint8_t>& data,
                                                         double scale) {
  if (data.empty()) return imageError(4, "no image data");
  std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  ImageDecoder::Limits limits;
  limits.maxBytes = kMaxDataBytes;
  limits.maxSide = kMaxSide;
  limits.maxPixels = kMaxPixels;
  ImageDecoder::Options options;
  options.scale = scale;
  auto image = ImageDecoder::decode(bytes, limits, options);
  if (image) return image;
  // Decoder codes are turned into this class's own: 5 for data or pictures too large, 4 for empty
  // or unrecognised data, 6 for a known format that failed to decode.
  switch (image.error().code) {
    case ImageDecoder::kTooManyBytes:
    case ImageDecoder::kTooManyPixels:
      return imageError(5, image.error().description);
    case ImageDecoder::kEmpty:
      return imageError(4, image.error().description);
    default:
      break;
  }
  // The header is read again only to tell an unknown format from a recognised picture whose decode
  // failed.
  if (!ImageDecoder::readHeader(bytes)) return imageError(4, "not a PNG, JPEG or GIF image");
  return imageError(6, image.error().description);
}

std::shared_ptr<Image> Image::withData(const std::vector<uint8_t>& data, double scale) {
  auto result = fromData(data, scale);
  return result ? *result : nullptr;
}

Size Image::size() const { return {source_.width / scale_, source_.height / scale_}; }
int Image::pixelWidth() const { return cairo_image_surface_get_width(surface_); }
int Image::pixelHeight() const { return cairo_image_surface_get_height(surface_); }

bool Image::isDownsampled() const {
  return pixelWidth() < source_.width || pixelHeight() < source_.height;
}

double Image::pixelsPerPointX() const { return scale_ * pixelWidth() / source_.width; }
double Image::pixelsPerPointY() const { return scale_ * pixelHeight() / source_.height; }

// Passing source_ on keeps the size in points of a downsampled picture. The copy starts without
// cached nine-slice drawings, which depend on the caps.
std::shared_ptr<Image> Image::copyWith(double scale, const EdgeInsets& caps, bool resizable) const {
  auto copy = std::make_shared<Image>(surface_, scale, source_);
  copy->caps_ = caps;
  copy->resizable_ = resizable;
  return copy;
}

std::shared_ptr<Image> Image::stretchable(int leftCapWidth, int topCapHeight) const {
  Size s = size();
  EdgeInsets caps;
  if (leftCapWidth > 0) {
    // For a width of 40 and a left cap of 20, the right cap is 40 - 20 - 1 = 19, leaving one point
    // to stretch. A cap as wide as the image gives a right cap of 0.
    caps.left = leftCapWidth;
    caps.right = std::max(0.0, s.width - leftCapWidth - 1);
  }
  if (topCapHeight > 0) {
    caps.top = topCapHeight;
    caps.bottom = std::max(0.0, s.height - topCapHeight - 1);
  }
  return copyWith(scale_, caps, true);
}

std::shared_ptr<Image> Image::resizable(const EdgeInsets& capInsets) const {
  return copyWith(scale_, capInsets, true);
}

std::shared_ptr<Image> Image::withScale(double scale) const {
  return copyWith(scale, caps_, resizable_);
}

std::shared_ptr<Image> Image::mirrored() const {
  int w = pixelWidth(), h = pixelHeight();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  // Together the move and the negative scale send x to w - x, so the leftmost column lands on the
  // right edge inside the bitmap.
  cairo_translate(cr, w, 0);
  cairo_scale(cr, -1, 1);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  auto copy = std::make_shared<Image>(surface, scale_, source_);
  cairo_surface_destroy(surface);
  // The left and right caps change places along with the pixels they protect.
  copy->caps_ = {caps_.top, caps_.right, caps_.bottom, caps_.left};
  copy->resizable_ = resizable_;
  return copy;
}

void Image::drawSlice(cairo_t* cr, const Rect& source, const Rect& target, double alpha) const {
  // Empty slices are normal, as when a cap is 0 or the caps leave no middle. Returning here also
  // keeps the scale below from dividing by zero.
  if (source.width() <= 0 || source.height() <= 0 || target.width() <= 0 || target.height() <= 0) {
    return;
  }
  const double sx = pixelsPerPointX(), sy = pixelsPerPointY();
  // A surface limited to the slice keeps filtering from mixing in pixels of the neighbouring
  // slices when it is stretched.
  cairo_surface_t* part = cairo_surface_create_for_rectangle(
      surface_, source.x() * sx, source.y() * sy, source.width() * sx, source.height() * sy);
  cairo_save(cr);
  cairo_rectangle(cr, target.x(), target.y(), target.width(), target.height());
  cairo_clip(cr);
  cairo_translate(cr, target.x(), target.y());
  // One unit is now one bitmap pixel of the slice: 10 points at 2 pixels per point are 20 pixels,
  // so a target 30 wide gives a factor of 1.5.
  cairo_scale(cr, target.width() / (source.width() * sx), target.height() / (source.height() * sy));
  cairo_set_source_surface(cr, part, 0, 0);
  // Samples past the edge repeat the border pixels; otherwise a stretched slice would fade to
  // transparent at its edges.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  cairo_surface_destroy(part);
}

void Image::drawInRect(cairo_t* cr, const Rect& rect, double alpha) const {
  Size s = size();
  if (!resizable_) {
    drawSlice(cr, Rect(0, 0, s.width, s.height), rect, alpha);
    return;
  }
  // Only shrunken caps go through the cache. For instance, caps of 20 and 19 exceed a width of 30.
  // Other sizes are drawn directly, as are those the cached path declines.
  const bool capsShrink =
      caps_.left + caps_.right > rect.width() || caps_.top + caps_.bottom > rect.height();
  if (capsShrink && drawCachedNineSlice(cr, rect, alpha)) return;
  drawNineSlice(cr, rect, alpha);
}

bool Image::drawCachedNineSlice(cairo_t* cr, const Rect& rect, double alpha) const {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Rotated, skewed or flipped contexts are refused, because the cached picture is copied upright.
  // The negated comparisons also refuse a scale that is not a number.
  if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return false;
  const double x = m.xx * rect.x() + m.x0, y = m.yy * rect.y() + m.y0;
  const double w = m.xx * rect.width(), h = m.yy * rect.height();
  // The tolerance absorbs floating-point error in the transform. At scale 1.5, x = 10 and a width
  // of 30 become 15 and 45, which qualify; x = 11 becomes 16.5, which does not.
  auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
  if (!whole(x) || !whole(y) || !whole(w) || !whole(h) || w > kMaxSide || h > kMaxSide) {
    return false;
  }
  if (!nineSlices_) nineSlices_ = std::make_unique<NineSliceCache>();
  // Drawn at the origin and fully opaque, the picture depends on neither position nor alpha, so it
  // can be reused for both. They are applied when it is painted below.
  const Rect local(0, 0, rect.width(), rect.height());
  cairo_surface_t* picture =
      nineSlices_->picture(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)), m.xx,
                           m.yy, [&](cairo_t* target) { drawNineSlice(target, local, 1); });
  if (!picture) return false;
  cairo_save(cr);
  // The coordinates are already in device pixels, so the picture is copied pixel for pixel without
  // resampling.
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, std::round(x), std::round(y), std::round(w), std::round(h));
  cairo_clip(cr);
  cairo_set_source_surface(cr, picture, std::round(x), std::round(y));
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  return true;
}

// Four edges on each axis, in source and in target, bound three columns and three rows. Corners
// keep their size unless the caps shrink, edge slices stretch along one axis, and the centre
// stretches along both.
void Image::drawNineSlice(cairo_t* cr, const Rect& rect, double alpha) const {
  Size s = size();
  // Caps shrink proportionally when the target is smaller than both caps together.
  double l = caps_.left, r = caps_.right, t = caps_.top, b = caps_.bottom;
  // With caps of 20 and 19 in a width of 30, the factor is 30 / 39, giving about 15.4 and 14.6,
  // which fill the width exactly and leave no middle.
  double fx = (l + r > rect.width() && l + r > 0) ? rect.width() / (l + r) : 1;
  double fy = (t + b > rect.height() && t + b > 0) ? rect.height() / (t + b) : 1;
  double xs[4] = {0, l, s.width - r, s.width};
  double ys[4] = {0, t, s.height - b, s.height};
  double xt[4] = {rect.x(), rect.x() + l * fx, rect.maxX() - r * fx, rect.maxX()};
  double yt[4] = {rect.y(), rect.y() + t * fy, rect.maxY() - b * fy, rect.maxY()};
  // Slices meet on whole device pixels: a pixel shared by two antialiased slices would let the
  // background show through as a faint line at a scale such as 1.5.
  for (int i = 1; i < 3; ++i) {
    // At scale 1.5 with no offset, an edge at 15 is device pixel 22.5; it rounds to 23 and comes
    // back as about 15.33. The outer edges are left where the caller put them.
    double x = xt[i], y = yt[i];
    cairo_user_to_device(cr, &x, &y);
    x = std::round(x);
    y = std::round(y);
    cairo_device_to_user(cr, &x, &y);
    xt[i] = std::clamp(x, xt[0], xt[3]);
    yt[i] = std::clamp(y, yt[0], yt[3]);
  }
  // Keeps the inner edges in order after rounding, so a middle slice has at least zero width, and
  // drawSlice skips it when it is empty.
  xt[2] = std::max(xt[2], xt[1]);
  yt[2] = std::max(yt[2], yt[1]);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      drawSlice(cr, Rect(xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]),
                Rect(xt[col], yt[row], xt[col + 1] - xt[col], yt[row + 1] - yt[row]), alpha);
    }
  }
}

void Image::drawAtPoint(cairo_t* cr, Point point, double alpha) const {
  Size s = size();
  drawSlice(cr, Rect(0, 0, s.width, s.height), Rect(point, s), alpha);
}

uint32_t Image::pixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return 0;
  // Cairo must finish pending drawing before its memory is read directly. Rows are found by the
  // stride in bytes, which may be larger than four times the width.
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  return reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x];
}

}  // namespace ui

namespace ui {

std::optional<platform::Error> Image::writePNG(const std::filesystem::path& path) const {
  // The whole PNG is built in memory first, so an encoding failure returns before the file at the
  // path is touched.
  std::string png;
  cairo_status_t status = cairo_surface_write_to_png_stream(
      surface_,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  if (status != CAIRO_STATUS_SUCCESS) {
    return platform::Error("ZubImage", 1, "cannot encode the picture as PNG");
  }
  return platform::AtomicFile::write(path, png, 0644);
}

}  // namespace ui
