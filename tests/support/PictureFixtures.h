#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace testsupport {

// Pictures made by the tests themselves, in every form the image decoders must read, and the
// hostile ones they must refuse quickly.
struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};
using PixelFunction = std::function<Rgba(int x, int y)>;

struct PngForm {
  bool interlaced = false;
  bool palette = false;  // 8-bit indexes into up to 256 colours (with a tRNS chunk)
  bool grey = false;     // grey and alpha, from the red channel
  bool sixteenBit = false;
};
std::string encodePng(int width, int height, const PixelFunction& pixel, PngForm form = {});
// One colour everywhere, encoded fast: the large pictures of memory tests.
std::string flatPng(int width, int height, Rgba colour);

std::string encodeJpeg(int width, int height, const PixelFunction& pixel, bool progressive,
                       bool grey = false, int quality = 90);
// A progressive JPEG of one grey whose last scan is repeated `extraScans` more times: each
// repetition is a few bytes that make a decoder go over the whole picture again.
std::string scanBombJpeg(int width, int height, int extraScans);

struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
};
// A GIF of one frame on a screen of width x height, with the colours of `pixel` (at most 255,
// in order of first use) and index 255 transparent where `pixel` gives alpha 0.
std::string encodeGif(int width, int height, const PixelFunction& pixel, GifFrame frame = {});

// A small SVG whose layers each blur the whole picture again: very slow to draw.
std::string stackedBlurSvg(int layers);

}  // namespace testsupport
