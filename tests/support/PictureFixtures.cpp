/*
 * Encodes test pictures in memory with libpng, libjpeg and giflib and returns the bytes as
 * strings. The encoders that take a pixel function ask it for colours by coordinates and lay them
 * out in rows as the library wants them. PNG and GIF output arrives through append callbacks, JPEG
 * output in a buffer that is copied at the end. scanBombJpeg rearranges the bytes encodeJpeg made,
 * and stackedBlurSvg writes its text without a library.
 */
#include "support/PictureFixtures.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <stdio.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

// The io pointer is the string given to png_set_write_fn, so the output grows there piece by
// piece.
void appendBytes(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}

// libpng requires that an error handler does not return, and no setjmp is in place here, so a
// failure ends the process.
[[noreturn]] void pngFailure(png_structp, png_const_charp message) {
  fprintf(stderr, "PictureFixtures: %s\n", message ? message : "libpng failed");
  abort();
}

}  // namespace

std::string encodePng(int width, int height, const PixelFunction& pixel, PngForm form) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailure, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, appendBytes, nullptr);
  png_set_compression_level(png, 1);
  int depth = form.sixteenBit ? 16 : 8;
  // Palette wins over grey. It also forces the depth to 8, so sixteenBit has no effect with it:
  // each index is one byte.
  int type = form.palette ? PNG_COLOR_TYPE_PALETTE
             : form.grey  ? PNG_COLOR_TYPE_GRAY_ALPHA
                          : PNG_COLOR_TYPE_RGB_ALPHA;
  if (form.palette) depth = 8;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
               type, form.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Every row first, so that a palette can be made from them.
  std::vector<std::vector<png_byte>> rows(static_cast<size_t>(height));
  // palette and alphas grow together, one entry per colour, and indexes maps a packed colour to
  // its place in both.
  std::vector<png_color> palette;
  std::vector<png_byte> alphas;
  std::map<uint32_t, png_byte> indexes;
  for (int y = 0; y < height; ++y) {
    auto& row = rows[static_cast<size_t>(y)];
    for (int x = 0; x < width; ++x) {
      Rgba p = pixel(x, y);
      if (form.palette) {
        // Alpha is part of the key, so one colour at two opacities takes two entries. Red 1, green
        // 2, blue 3, alpha 255 packs to 0x010203FF.
        uint32_t key = uint32_t{p.r} << 24 | uint32_t{p.g} << 16 | uint32_t{p.b} << 8 | p.a;
        // The size before the push is the new colour's index: 0 for the first, 1 for the second.
        // It must fit in a byte, so a palette picture may use at most 256 colours.
        auto [it, added] = indexes.emplace(key, static_cast<png_byte>(palette.size()));
        if (added) {
          palette.push_back({p.r, p.g, p.b});
          alphas.push_back(p.a);
        }
        row.push_back(it->second);
      } else {
        std::vector<uint8_t> channels =
            form.grey ? std::vector<uint8_t>{p.r, p.a} : std::vector<uint8_t>{p.r, p.g, p.b, p.a};
        for (uint8_t c : channels) {
          row.push_back(c);
          // Doubling the byte scales exactly, since it multiplies by 257: 128 becomes 0x8080, or
          // 32896, and 255 becomes 65535.
          if (form.sixteenBit) row.push_back(c);  // the same value in 16 bits
        }
      }
    }
  }
  // Both chunks come before the image data, so they have to be set before png_write_info.
  if (form.palette) {
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  }
  png_write_info(png, info);
  // Interlacing goes over the picture several times, so libpng gets all rows at once. The pointers
  // lead into rows, which must stay unchanged until the image is written.
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Builds one row and writes it height times, so the pixels held here are width * 4 bytes, 4000 for
// a width of 1000, whatever the height.
std::string flatPng(int width, int height, Rgba colour) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailure, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, appendBytes, nullptr);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row;
  for (int x = 0; x < width; ++x) row.insert(row.end(), {colour.r, colour.g, colour.b, colour.a});
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string encodeJpeg(int width, int height, const PixelFunction& pixel, bool progressive,
                       bool grey, int quality) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  // The standard handler prints a fatal error and exits the process, which is why no call below is
  // checked.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  // Starting from null, the library allocates the buffer itself and may replace it as it grows.
  // Pointer and size are final only after jpeg_finish_compress.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; quality and progression come
  // after, or the defaults would overwrite them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) *
                           static_cast<size_t>(cinfo.input_components));
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < width; ++x) {
      Rgba p = pixel(x, y);
      if (grey) {
        row[static_cast<size_t>(x)] = p.r;
      } else {
        row[static_cast<size_t>(x) * 3] = p.r;
        row[static_cast<size_t>(x) * 3 + 1] = p.g;
        row[static_cast<size_t>(x) * 3 + 2] = p.b;
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  // Destroying the compressor leaves this buffer to the caller.
  free(buffer);
  return out;
}

// Cuts off the end marker, appends the copies of the last scan and puts the marker back. If the
// JPEG has 1000 bytes and its last scan starts at 980, the scan is 18 bytes long, and 100 extra
// scans give 998 + 1800 + 2 = 2800 bytes.
std::string scanBombJpeg(int width, int height, int extraScans) {
  std::string jpeg = encodeJpeg(
      width, height,
      [](int, int) {
        return Rgba{128, 128, 128, 255};
      },
      true, true);
  // The last scan runs from the last start-of-scan marker to the end-of-image marker.
  size_t lastScan = jpeg.rfind("\xFF\xDA");
  size_t end = jpeg.size() - 2;
  if (lastScan == std::string::npos || jpeg.substr(end) != "\xFF\xD9") {
    throw std::runtime_error("no scan to repeat");
  }
  // The copy starts at the scan marker, after any Huffman table before it, so repetitions use the
  // tables already defined.
  std::string scan = jpeg.substr(lastScan, end - lastScan);
  std::string out = jpeg.substr(0, end);
  out.reserve(out.size() + scan.size() * static_cast<size_t>(extraScans) + 2);
  for (int i = 0; i < extraScans; ++i) out += scan;
  return out + "\xFF\xD9";
}

namespace {

// giflib takes a count other than length as a failed write.
int appendGif(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  return length;
}

}  // namespace

std::string encodeGif(int width, int height, const PixelFunction& pixel, GifFrame frame) {
  // Zero means up to the edge of the screen: width 10 with left 3 gives a frame 7 wide.
  if (frame.width == 0) frame.width = width - frame.left;
  if (frame.height == 0) frame.height = height - frame.top;
  // The colours in order of first use; index 255 stands for clear.
  std::vector<GifColorType> colours;
  std::map<uint32_t, int> indexes;
  std::vector<std::vector<GifPixelType>> rows(static_cast<size_t>(frame.height));
  bool anyClear = false;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      // The function is asked in screen coordinates, not from the frame's own corner.
      Rgba p = pixel(frame.left + x, frame.top + y);
      int index = 255;
      // Only alpha 0 is clear; other alphas are dropped and the colour is drawn opaque, so the key
      // below leaves alpha out.
      if (p.a == 0) {
        anyClear = true;
      } else {
        uint32_t key = uint32_t{p.r} << 16 | uint32_t{p.g} << 8 | p.b;
        auto [it, added] = indexes.emplace(key, static_cast<int>(colours.size()));
        if (added) colours.push_back({p.r, p.g, p.b});
        index = it->second;
      }
      rows[static_cast<size_t>(y)].push_back(static_cast<GifPixelType>(index));
    }
  }
  // A GIF colour map has a power of two entries. Filling up to 256 also gives index 255 an entry.
  colours.resize(256, GifColorType{0, 0, 0});
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, appendGif, &error);
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  // The control block applies to the image after it, so it goes before the image descriptor.
  if (anyClear) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = 255;
    GifByteType extension[4];
    size_t length = EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
  }
  EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                   nullptr);
  // giflib writes lines in the order given, so the interlaced order is made here: 8 rows go out as
  // 0, 4, 2, 6, 1, 3, 5, 7.
  std::vector<int> order;
  if (frame.interlaced) {
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int y = kStart[pass]; y < frame.height; y += kStep[pass]) order.push_back(y);
    }
  } else {
    for (int y = 0; y < frame.height; ++y) order.push_back(y);
  }
  for (int y : order) EGifPutLine(gif, rows[static_cast<size_t>(y)].data(), frame.width);
  EGifCloseFile(gif, &error);
  // giflib works with its own copy of the map, so this one is freed separately.
  GifFreeMapObject(map);
  return out;
}

// The groups nest, so each blur works on the result of the one inside it; 0 layers leave a plain
// rectangle. The filter region is three times the shape's width and height, 6000 by 6000 for this
// one.
std::string stackedBlurSvg(int layers) {
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\">"
      "<filter id=\"b\" x=\"-1\" y=\"-1\" width=\"3\" height=\"3\">"
      "<feGaussianBlur stdDeviation=\"400\"/></filter>";
  for (int i = 0; i < layers; ++i) svg += "<g filter=\"url(#b)\">";
  svg += "<rect width=\"2000\" height=\"2000\" fill=\"#0a0\"/>";
  for (int i = 0; i < layers; ++i) svg += "</g>";
  return svg + "</svg>";
}

}  // namespace testsupport
