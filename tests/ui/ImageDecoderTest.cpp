/*
 * Feeds mostly generated pictures to ImageDecoder::decode and checks the pixels, sizes and error
 * codes that come back. Limits bound what a decode may cost, while Options carry the target size
 * and the cancellation. A target yields a smaller bitmap, but the image goes on reporting the
 * whole picture's size in points, so pixelWidth() and size() are checked separately. Inputs of two
 * flat halves, a checkerboard or a single colour make the expected pixels known in advance.
 */
#include "ui/ImageDecoder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/PictureFixtures.h"
#include "ui/DecodedImageMemory.h"
#include "ui/ImageContext.h"

namespace ui {
namespace {

using testsupport::Rgba;

// Left half red, right half blue, fully opaque.
Rgba halves(int x, int width) {
  return x < width / 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
}

// Packed with alpha in the top byte, then red, green and blue. Both are opaque, so premultiplying
// leaves them unchanged.
constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

// Whether two premultiplied ARGB pixels differ by at most `tolerance` in every channel.
bool near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    // Each channel becomes an int before the subtraction, because an unsigned 3 - 5 would wrap
    // round to a huge number.
    int ca = static_cast<int>(a >> shift & 0xFF), cb = static_cast<int>(b >> shift & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

struct FormCase {
  const char* name;
  std::string data;
  int tolerance;  // JPEG is lossy
};

// Encodes the same two-coloured picture in each format and layout, so one loop of checks fits them
// all. Lossless forms must match exactly; the JPEGs may be 40 off in a channel.
std::vector<FormCase> everyForm(int w, int h) {
  auto pixel = [w](int x, int) { return halves(x, w); };
  using testsupport::PngForm;
  return {
      {"png", testsupport::encodePng(w, h, pixel), 0},
      {"png interlaced", testsupport::encodePng(w, h, pixel, PngForm{.interlaced = true}), 0},
      {"png palette", testsupport::encodePng(w, h, pixel, PngForm{.palette = true}), 0},
      {"png 16-bit", testsupport::encodePng(w, h, pixel, PngForm{.sixteenBit = true}), 0},
      {"png palette interlaced",
       testsupport::encodePng(w, h, pixel, PngForm{.interlaced = true, .palette = true}), 0},
      {"jpeg", testsupport::encodeJpeg(w, h, pixel, false), 40},
      {"jpeg progressive", testsupport::encodeJpeg(w, h, pixel, true), 40},
      {"gif", testsupport::encodeGif(w, h, pixel), 0},
      {"gif interlaced",
       testsupport::encodeGif(w, h, pixel, testsupport::GifFrame{.interlaced = true}), 0},
  };
}

TEST(ImageDecoderTest, EveryFormDecodesWholeAndSmallerKeepingItsSizeInPoints) {
  for (const auto& c : everyForm(64, 32)) {
    SCOPED_TRACE(c.name);
    auto whole = ImageDecoder::decode(c.data, ImageDecoder::Limits{});
    // Stops the test before a failed result is dereferenced below.
    ASSERT_TRUE(whole.ok()) << whole.error().toString();
    EXPECT_EQ((*whole)->pixelWidth(), 64);
    EXPECT_EQ((*whole)->pixelHeight(), 32);
    EXPECT_FALSE((*whole)->isDownsampled());
    // Both sampled points lie far from the colour edge at x = 32, where JPEG compression may blend
    // red and blue.
    EXPECT_TRUE(near((*whole)->pixelAt(2, 2), kRed, c.tolerance));
    EXPECT_TRUE(near((*whole)->pixelAt(61, 29), kBlue, c.tolerance));

    // Shown in 8 x 8 pixels: 16 x 8 cover them, and each half keeps its colour.
    ImageDecoder::Options options;
    // The short side decides: 32 / 8 = 4, so both sides shrink by 4. The colour edge moves from x
    // = 32 to x = 8, between two output pixels, so none has to mix the halves.
    options.target = {8, 8};
    auto small = ImageDecoder::decode(c.data, ImageDecoder::Limits{}, options);
    ASSERT_TRUE(small.ok()) << small.error().toString();
    EXPECT_EQ((*small)->pixelWidth(), 16);
    EXPECT_EQ((*small)->pixelHeight(), 8);
    EXPECT_TRUE((*small)->isDownsampled());
    EXPECT_EQ((*small)->size(), (Size{64, 32}));
    EXPECT_TRUE(near((*small)->pixelAt(1, 4), kRed, c.tolerance));
    EXPECT_TRUE(near((*small)->pixelAt(14, 4), kBlue, c.tolerance));
  }
}

TEST(ImageDecoderTest, SmallerBitmapsAverageThePixelsTheyCover) {
  // A checkerboard of black and white pixels, with clear pixels in its bottom half.
  auto pixel = [](int x, int y) {
    // White under zero alpha is deliberate: premultiplied it is 0, while colour that was not
    // multiplied would leak into the result as 0x00FFFFFF. The split at y = 4 is also the border
    // between the two output rows.
    if (y >= 4) return Rgba{255, 255, 255, 0};
    return (x + y) % 2 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
  };
  // Interlaced rows arrive over several passes, so the pixels of one output block do not come
  // together, yet the average must be the same.
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "top down");
    std::string png = testsupport::encodePng(8, 8, pixel, {.interlaced = interlaced});
    ImageDecoder::Options options;
    options.target = {2, 2};
    auto image = ImageDecoder::decode(png, ImageDecoder::Limits{}, options);
    ASSERT_TRUE(image.ok()) << image.error().toString();
    ASSERT_EQ((*image)->pixelWidth(), 2);
    // Each output pixel covers 4 x 4 source pixels, eight black and eight white: 8 x 255 / 16 =
    // 127.5, hence the tolerance of 1 around 0x80.
    EXPECT_TRUE(near((*image)->pixelAt(0, 0), 0xFF808080u, 1));  // black and white: grey
    EXPECT_EQ((*image)->pixelAt(1, 1), 0u);                      // clear stays clear
  }
}

TEST(ImageDecoderTest, GifShowsItsFirstFrameOnItsScreenWithItsClearColour) {
  // The frame covers columns 2 to 7 and rows 1 to 4 of the 10 x 6 screen. This function is given
  // screen coordinates: the clear column is expected at 5, not at 2 + 5 = 7.
  auto pixel = [](int x, int) { return x == 5 ? Rgba{0, 0, 0, 0} : Rgba{0, 255, 0, 255}; };
  std::string gif =
      testsupport::encodeGif(10, 6, pixel, {.left = 2, .top = 1, .width = 6, .height = 4});
  auto image = ImageDecoder::decode(gif, ImageDecoder::Limits{});
  ASSERT_TRUE(image.ok()) << image.error().toString();
  EXPECT_EQ((*image)->size(), (Size{10, 6}));
  EXPECT_EQ((*image)->pixelAt(3, 2), 0xFF00FF00u);
  EXPECT_EQ((*image)->pixelAt(5, 2), 0u);  // the transparent colour
  EXPECT_EQ((*image)->pixelAt(0, 0), 0u);  // outside the frame
  EXPECT_EQ((*image)->pixelAt(9, 5), 0u);
}

TEST(ImageDecoderTest, HostilePicturesAreRefusedQuickly) {
  ImageDecoder::Limits limits;
  // The JPEG of many scans has to fit in this 1 MiB, or it could be turned away for its size
  // without its scans being tried.
  limits.maxBytes = 1024 * 1024;
  struct Case {
    const char* name;
    std::string data;
    long code;
  } cases[] = {
      // Each repeated scan makes a decoder go over the whole picture again: 20,000 of them took
      // minutes of one thread.
      {"progressive JPEG of 20,000 scans", testsupport::scanBombJpeg(256, 256, 20000),
       ImageDecoder::kOverBudget},
      // SVG is drawn only from our own artwork: its filters can cost seconds a picture.
      {"stacked blurs", testsupport::stackedBlurSvg(12), ImageDecoder::kUndecodable},
      {"text", "hello", ImageDecoder::kUndecodable},
      {"nothing", "", ImageDecoder::kEmpty},
      {"cut short", testsupport::encodePng(8, 8, [](int, int) { return Rgba{}; }).substr(0, 60),
       ImageDecoder::kUndecodable},
  };
  // The PNG cut at 60 bytes keeps its signature (8 bytes) and header chunk (25), so its size can
  // still be read and the failure comes from what follows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = ImageDecoder::decode(c.data, limits);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().domain, ImageDecoder::kErrorDomain);
    EXPECT_EQ(image.error().code, c.code) << image.error().toString();
  }
}

TEST(ImageDecoderTest, ADecodeStopsWhenCancelledOrOutOfBudget) {
  std::string png = testsupport::flatPng(256, 256, {10, 20, 30, 255});
  std::string progressive = testsupport::encodeJpeg(
      1024, 1024,
      [](int x, int y) {
        return Rgba{uint8_t(x), uint8_t(y), 0, 255};
      },
      true);
  auto cancelled = std::make_shared<DecodeCancellation>();
  // Cancelling before the decode starts gives a certain outcome without a second thread.
  cancelled->cancel();
  ImageDecoder::Limits noTime;
  // A negative allowance is already used up at the start, so the result does not depend on the
  // machine's speed.
  noTime.maxSeconds = -1;
  ImageDecoder::Limits littleMemory;
  // Progressive scans refine the same coefficients, which must be kept between scans. At 2 bytes
  // each, one 1024 x 1024 channel takes 2 MiB, twice this allowance.
  littleMemory.maxWorkingBytes = 1024 * 1024;  // less than every coefficient of 1024 x 1024
  struct Case {
    const char* name;
    const std::string& data;
    ImageDecoder::Limits limits;
    std::shared_ptr<const DecodeCancellation> cancellation;
    long code;
  } cases[] = {
      {"cancelled", png, {}, cancelled, ImageDecoder::kCancelled},
      {"no time", png, noTime, nullptr, ImageDecoder::kOverBudget},
      {"no time for a JPEG", progressive, noTime, nullptr, ImageDecoder::kOverBudget},
      {"working memory", progressive, littleMemory, nullptr, ImageDecoder::kOverBudget},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageDecoder::Options options;
    options.cancellation = c.cancellation;
    auto image = ImageDecoder::decode(c.data, c.limits, options);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().code, c.code) << image.error().toString();
  }
  // Within its budget the same JPEG decodes.
  EXPECT_TRUE(ImageDecoder::decode(progressive, ImageDecoder::Limits{}).ok());
}

TEST(ImageDecoderTest, DecodedMemoryIsCountedWhileTheBitmapLives) {
  std::string png = testsupport::flatPng(100, 50, {1, 2, 3, 255});
  // Other bitmaps may be alive and counted already, so the checks use the difference from this
  // level.
  size_t before = DecodedImageMemory::currentBytes();
  {
    auto image = ImageDecoder::decode(png, ImageDecoder::Limits{});
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(DecodedImageMemory::currentBytes() - before, 100u * 50 * 4);
    // Brings the peak down to the present level. A copy made by withScale would then raise it from
    // 20,000 to 40,000 bytes above the start, even if it were freed at once.
    DecodedImageMemory::resetPeak();
    auto scaled = (*image)->withScale(2);  // shares the bitmap
    EXPECT_EQ(DecodedImageMemory::peakBytes() - before, 100u * 50 * 4);
  }
  EXPECT_EQ(DecodedImageMemory::currentBytes(), before);
}

TEST(ImageDecoderTest, ASmallerBitmapDrawsAsTheWholePicture) {
  auto pixel = [](int x, int) { return halves(x, 400); };
  ImageDecoder::Options options;
  options.target = {20, 20};
  auto image = ImageDecoder::decode(testsupport::encodePng(400, 200, pixel), ImageDecoder::Limits{},
                                    options);
  ASSERT_TRUE(image.ok());
  EXPECT_EQ((*image)->pixelWidth(), 40);
  // At double scale it keeps the picture's proportions: 200 x 100 points.
  EXPECT_EQ((*image)->withScale(2)->size(), (Size{200, 100}));

  // The target rectangle equals the 40 x 20 bitmap, while the image calls itself 400 x 200 points,
  // so drawing has to scale by the points and still use the whole bitmap. The colour edge lands at
  // x = 20, well away from both samples.
  ImageContext context({40, 20}, false, 1);
  (*image)->drawInRect(context.cairo(), Rect(0, 0, 40, 20));
  auto drawn = context.takeImage();
  EXPECT_TRUE(near(drawn->pixelAt(5, 10), kRed, 2));
  EXPECT_TRUE(near(drawn->pixelAt(35, 10), kBlue, 2));
}

TEST(ImageDecoderTest, DecodedSizeCoversTheTargetAndNeverGrows) {
  struct Case {
    // The expected scale is the larger of the two side ratios, capped at 1. For 400 x 200 into 20
    // x 20 that is max(0.05, 0.1) = 0.1, giving 40 x 20; into 1000 x 1000 it would be 5, so the
    // picture keeps its size. An empty target would give a ratio of 0 and needs its own case.
    Size pixels, target, decoded;
  } cases[] = {
      {{4096, 4096}, {20, 20}, {20, 20}},
      {{400, 200}, {20, 20}, {40, 20}},  // covers both sides
      {{400, 200}, {1000, 1000}, {400, 200}},
      {{400, 200}, {}, {400, 200}},        // no target: the whole picture
      {{4096, 4096}, {0.5, 0.5}, {1, 1}},  // at least one pixel
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageDecoder::decodedSize(c.pixels, c.target), c.decoded)
        << c.pixels.width << "x" << c.pixels.height;
  }
}

}  // namespace
}  // namespace ui
