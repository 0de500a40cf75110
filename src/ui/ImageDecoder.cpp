#include "ui/ImageDecoder.h"

#include <cmath>
#include <vector>

#include <librsvg/rsvg.h>

namespace ui {
namespace {

platform::Error decodeError(long code, const std::string& description) {
  return platform::Error(ImageDecoder::kErrorDomain, code, description);
}

bool withinLimits(int64_t width, int64_t height, const ImageDecoder::Limits& limits) {
  return width > 0 && height > 0 && width <= limits.maxSide && height <= limits.maxSide &&
         width * height <= limits.maxPixels;
}

}  // namespace

bool ImageDecoder::looksLikeSvg(std::string_view data) {
  std::string_view head = data.substr(0, 4096);
  size_t start = head.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  if (head.substr(start, 3) == "\xEF\xBB\xBF") start += 3;
  if (start >= head.size() || head[start] != '<') return false;
  return head.find("<svg") != std::string_view::npos;
}

platform::Result<std::shared_ptr<Image>> ImageDecoder::decode(std::string_view data,
                                                              const Limits& limits) {
  if (data.empty()) return decodeError(kEmpty, "no image data");
  if (data.size() > limits.maxBytes) return decodeError(kTooManyBytes, "image data too large");
  if (looksLikeSvg(data)) return decodeSvg(data, limits);
  std::vector<uint8_t> bytes(data.begin(), data.end());
  auto image = Image::fromData(bytes, 1);
  if (!image) return decodeError(kUndecodable, image.error().description);
  if (!withinLimits((*image)->pixelWidth(), (*image)->pixelHeight(), limits)) {
    return decodeError(kTooManyPixels, "image too large");
  }
  return *image;
}

platform::Result<std::shared_ptr<Image>> ImageDecoder::decodeSvg(std::string_view data,
                                                                 const Limits& limits) {
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(data.data()), data.size(), &error);
  if (handle == nullptr) {
    std::string message = error ? error->message : "unreadable";
    if (error) g_error_free(error);
    return decodeError(kUndecodable, "damaged SVG: " + message);
  }
  double w = 0, h = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) || !std::isfinite(w) ||
      !std::isfinite(h) || w < 1 || h < 1) {
    g_object_unref(handle);
    return decodeError(kUndecodable, "the SVG picture has no usable size");
  }
  if (w > limits.maxSide || h > limits.maxSide || w * h > static_cast<double>(limits.maxPixels)) {
    g_object_unref(handle);
    return decodeError(kTooManyPixels, "image too large");
  }
  int pw = static_cast<int>(std::ceil(w)), ph = static_cast<int>(std::ceil(h));
  if (!withinLimits(pw, ph, limits)) {
    g_object_unref(handle);
    return decodeError(kTooManyPixels, "image too large");
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return decodeError(kUndecodable, "out of memory");
  }
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, w, h};
  bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  cairo_destroy(cr);
  g_object_unref(handle);
  if (!drawn) {
    std::string message = error ? error->message : "cannot draw";
    if (error) g_error_free(error);
    cairo_surface_destroy(surface);
    return decodeError(kUndecodable, "damaged SVG: " + message);
  }
  auto image = std::make_shared<Image>(surface, 1);
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace ui
