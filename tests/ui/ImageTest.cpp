/*
 * Builds small pictures with cairo and compares exact pixels and point sizes to check how images
 * are found, decoded, sliced, mirrored and drawn. Pictures reach Image in three ways: as files in
 * an art directory looked up by name, as bytes handed to the data functions, and as the contents
 * of an ImageContext. The art directory is static state of Image, so the fixture sets and resets
 * it around each of its tests, and the artwork tests at the end rely on the default one. Pixels
 * read as 0xAARRGGBB, and pixelAt counts pixels, not points, which matters wherever the scale is
 * not 1.
 */
#include "ui/Image.h"

#include <cairo.h>

#include <gtest/gtest.h>
#include <fstream>

#include "support/TempDir.h"
#include "ui/Color.h"
#include "ui/ImageContext.h"

namespace ui {
namespace {

// Encodes a w x h picture of one opaque colour as PNG in memory. Cairo hands over the file in
// pieces, and the lambda appends each to the vector it gets through the closure pointer. It
// captures nothing because it has to convert to a plain C function pointer.
std::vector<uint8_t> pngBytes(int w, int h, double r, double g, double b) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::vector<uint8_t> out;
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* v = static_cast<std::vector<uint8_t>*>(closure);
        v->insert(v->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

// The temporary stream closes at the end of the statement, so the bytes are flushed before a test
// looks the file up.
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

class NamedImageTest : public testing::Test {
 protected:
  void SetUp() override { Image::setArtDirectory(dir.path()); }
  // An empty path selects the default directory again, so later tests do not look in this one. The
  // member `dir` still exists while this runs.
  void TearDown() override { Image::setArtDirectory({}); }
  testsupport::TempDir dir;
};

TEST_F(NamedImageTest, OneSharedImagePerNameWithOrWithoutExtension) {
  writeFile(dir / "dot.png", pngBytes(4, 6, 1, 0, 0));
  auto a = Image::named("dot");
  ASSERT_NE(a, nullptr);
  // Compares pointers, not contents. `a` is still held here, so this does not tell whether a
  // lookup alone keeps an image alive.
  EXPECT_EQ(Image::named("dot.png"), a);
  EXPECT_EQ(a->size(), (Size{4, 6}));
  EXPECT_EQ(a->scale(), 1);
}

TEST_F(NamedImageTest, DoubleScaleVariantIsPreferredAndHalvesThePointSize) {
  writeFile(dir / "dot.png", pngBytes(4, 4, 1, 0, 0));
  // The variant has its own colour, so the blue pixel below proves which file was read. Its 8
  // pixels at scale 2 make 4 points.
  writeFile(dir / "dot@2x.png", pngBytes(8, 8, 0, 0, 1));
  auto image = Image::named("dot");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->scale(), 2);
  EXPECT_EQ(image->size(), (Size{4, 4}));
  EXPECT_EQ(image->pixelAt(0, 0), 0xFF0000FFu);
}

TEST_F(NamedImageTest, SvgIsDrawnAtDoubleScale) {
  std::ofstream(dir / "box.svg")
      << R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="5">)"
      << R"(<rect width="10" height="5" fill="#00ff00"/></svg>)";
  auto image = Image::named("box");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), (Size{10, 5}));
  EXPECT_EQ(image->pixelWidth(), 20);
  // The 10 x 5 drawing becomes 20 x 10 pixels, so (19, 9) is the last one. Green there shows that
  // the drawing was scaled up to fill the whole picture.
  EXPECT_EQ(image->pixelAt(19, 9), 0xFF00FF00u);
}

TEST_F(NamedImageTest, MissingDamagedAndUnsafeNamesGiveNothing) {
  std::ofstream(dir / "broken.png") << "not a picture";
  std::filesystem::create_directory(dir / "sub");
  // A readable picture really is there, so the null for "sub/x" comes from the separator in the
  // name and not from an absent file.
  writeFile(dir / "sub" / "x.png", pngBytes(1, 1, 0, 0, 0));
  EXPECT_EQ(Image::named("absent"), nullptr);
  EXPECT_EQ(Image::named("broken"), nullptr);
  EXPECT_EQ(Image::named("sub/x"), nullptr);
  EXPECT_EQ(Image::named("../art"), nullptr);
  EXPECT_EQ(Image::named(""), nullptr);
  EXPECT_FALSE(Image::exists("sub/x"));
}

TEST(ImageDataTest, DecodesPngJpegAndGifAndRejectsTheRest) {
  auto png = Image::fromData(pngBytes(3, 2, 0, 1, 0));
  ASSERT_TRUE(png.ok()) << png.error().description;
  EXPECT_EQ((*png)->size(), (Size{3, 2}));
  EXPECT_EQ((*png)->pixelAt(2, 1), 0xFF00FF00u);
  // The second argument is the scale: 4 pixels at scale 2 give 2 points.
  EXPECT_EQ(Image::withData(pngBytes(4, 4, 0, 0, 0), 2)->size(), (Size{2, 2}));

  // A 1 x 1 GIF.
  std::vector<uint8_t> gif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01,
                              0x00, 0x80, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                              0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  auto decodedGif = Image::fromData(gif);
  ASSERT_TRUE(decodedGif.ok()) << decodedGif.error().description;
  EXPECT_EQ((*decodedGif)->pixelAt(0, 0), 0xFFFF0000u);

  std::string svgText = R"(<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"/>)";
  // Empty input, plain text and a well-formed SVG all give the same code, 4. Code 5 is kept apart
  // for pictures that are too large, as the size limit test checks.
  struct Case {
    std::vector<uint8_t> data;
    long code;
  } bad[] = {
      {{}, 4},
      {{'h', 'e', 'l', 'l', 'o'}, 4},
      {std::vector<uint8_t>(svgText.begin(), svgText.end()), 4},  // only bitmaps from data
  };
  for (const auto& c : bad) {
    auto r = Image::fromData(c.data);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, c.code);
  }
  auto truncated = pngBytes(8, 8, 1, 1, 1);
  // Half the file still begins with the PNG signature, so the format is recognised and the failure
  // has to come from the incomplete contents.
  truncated.resize(truncated.size() / 2);
  EXPECT_FALSE(Image::fromData(truncated).ok());
}

TEST(ImageDataTest, PicturesPastTheSizeLimitAreRefusedBeforeDecoding) {
  // A PNG header claiming 100000 x 100000 pixels, with its checksum mended.
  auto png = pngBytes(1, 1, 0, 0, 0);
  // After the 8 signature bytes and the 4 length bytes, the header chunk's type is at 12, its
  // width at 16 and its height at 20, both big-endian. 0x000186A0 is 100000.
  png[16] = 0x00, png[17] = 0x01, png[18] = 0x86, png[19] = 0xA0;  // width
  png[20] = 0x00, png[21] = 0x01, png[22] = 0x86, png[23] = 0xA0;  // height
  uint32_t crc = 0xFFFFFFFFu;
  // The checksum covers the chunk's type and its 13 data bytes, 12 to 28, and is stored at 29.
  // With a stale one the decoder could refuse the file for that reason, and the size limit would
  // go untested.
  for (int i = 12; i < 29; ++i) {
    crc ^= png[i];
    // One bit of CRC-32 per round. The negated low bit is a mask of all ones or all zeros, so the
    // polynomial is mixed in only when that bit is set.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc ^= 0xFFFFFFFFu;
  for (int k = 0; k < 4; ++k) png[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
  auto r = Image::fromData(png);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, 5);
}

// An image of 3 x 3 pixels: the middle column green, the rest red.
std::shared_ptr<Image> capsImage(double scale = 1) {
  // The size is in points. At scale 2 the picture has 6 x 6 pixels, with the green column on
  // pixels 2 and 3.
  ImageContext context({3, 3}, false, scale);
  cairo_t* cr = context.cairo();
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 1, 0);
  cairo_rectangle(cr, 1, 0, 1, 3);
  cairo_fill(cr);
  return context.image();
}

TEST(ImageDrawingTest, StretchableKeepsCapsAndStretchesTheMiddle) {
  auto image = capsImage()->stretchable(1, 0);
  // A left cap of 1 and one stretching column leave 3 - 1 - 1 = 1 for the right cap. A top cap of
  // 0 gives no vertical caps, so the full height stretches.
  EXPECT_EQ(image->capInsets(), (EdgeInsets{0, 1, 0, 1}));
  ImageContext context({20, 3}, false, 1);
  image->drawInRect(context.cairo(), Rect(0, 0, 20, 3));
  auto out = context.image();
  EXPECT_EQ(out->pixelAt(0, 1), 0xFFFF0000u);
  EXPECT_EQ(out->pixelAt(10, 1), 0xFF00FF00u);
  EXPECT_EQ(out->pixelAt(18, 1), 0xFF00FF00u);
  EXPECT_EQ(out->pixelAt(19, 1), 0xFFFF0000u);

  // Plain scaling stretches the left column too.
  ImageContext plain({30, 3}, false, 1);
  capsImage()->drawInRect(plain.cairo(), Rect(0, 0, 30, 3));
  // Each column grows tenfold, so green spans 10 to 19 and pixel 15 is near its centre. Smoothing
  // may mix in a little red, hence a bound on the green channel instead of an exact value.
  EXPECT_GT((plain.image()->pixelAt(15, 1) >> 8) & 0xFF, 230u);  // mostly green
  EXPECT_EQ(plain.image()->pixelAt(2, 1), 0xFFFF0000u);
}

TEST(ImageDrawingTest, ResizableCapsOnEveryEdgeAndZeroCapsStretchTheWhole) {
  auto image = capsImage()->resizable({0, 1, 0, 1});
  ImageContext context({12, 12}, false, 1);
  image->drawInRect(context.cairo(), Rect(0, 0, 12, 12));
  auto out = context.image();
  EXPECT_EQ(out->pixelAt(0, 11), 0xFFFF0000u);
  EXPECT_EQ(out->pixelAt(6, 11), 0xFF00FF00u);
  // Zero for both means no caps at all, not a right cap of 3 - 0 - 1 = 2.
  EXPECT_EQ(capsImage()->stretchable(0, 0)->capInsets(), EdgeInsets{});
}

TEST(ImageDrawingTest, SlicesMeetWithoutASeamAtAFractionalScale) {
  ImageContext red({3, 3}, true, 1);
  cairo_set_source_rgb(red.cairo(), 1, 0, 0);
  cairo_paint(red.cairo());
  auto image = red.image()->resizable({1, 1, 1, 1});
  // At scale 1.5 every cap ends inside a device pixel (1.5 and 28.5 across, 1.5 and 7.5 down).
  ImageContext context({20, 6}, true, 1.5);
  // White beneath the red makes a seam visible: a pixel that two slices each cover only in part
  // would come out pink.
  cairo_set_source_rgb(context.cairo(), 1, 1, 1);
  cairo_paint(context.cairo());
  image->drawInRect(context.cairo(), Rect(0, 0, 20, 6));
  auto out = context.image();
  for (int y = 0; y < out->pixelHeight(); ++y) {
    for (int x = 0; x < out->pixelWidth(); ++x) {
      ASSERT_EQ(out->pixelAt(x, y), 0xFFFF0000u) << "at " << x << "," << y;
    }
  }
}

TEST(ImageDrawingTest, MirroredFlipsPixelsAndCaps) {
  ImageContext context({2, 1}, false, 1);
  cairo_set_source_rgb(context.cairo(), 0, 0, 1);
  cairo_rectangle(context.cairo(), 0, 0, 1, 1);
  cairo_fill(context.cairo());
  auto image = context.image()->resizable({0, 1, 0, 0});
  auto mirror = image->mirrored();
  EXPECT_EQ(mirror->pixelAt(1, 0), 0xFF0000FFu);
  EXPECT_EQ(mirror->pixelAt(0, 0), 0u);
  EXPECT_EQ(mirror->capInsets(), (EdgeInsets{0, 0, 0, 1}));
  // Only the scale changes, not the pixels: 2 x 1 pixels at scale 2 are 1 x 0.5 points, and the
  // half is not rounded away.
  EXPECT_EQ(image->withScale(2)->size(), (Size{1, 0.5}));
}

TEST(ImageDrawingTest, ContextClipsAndPatternColoursTile) {
  ImageContext context({10, 10}, false, 2);
  // image() can be called midway, and the context goes on drawing afterwards, unlike takeImage().
  EXPECT_EQ(context.image()->pixelWidth(), 20);
  cairo_t* cr = context.cairo();
  // Five points are pixels 0 to 9 at scale 2, so pixel 12 stays transparent.
  cairo_rectangle(cr, 0, 0, 5, 10);
  cairo_clip(cr);
  // A pattern of 3 x 3 points at scale 2: pixels map one to one.
  Color::patternImage(capsImage(2)).setSource(cr);
  cairo_paint(cr);
  auto out = context.image();
  EXPECT_EQ(out->pixelAt(12, 0), 0u);  // clipped away
  EXPECT_EQ(out->pixelAt(0, 0), 0xFFFF0000u);
  EXPECT_EQ(out->pixelAt(3, 0), 0xFF00FF00u);
  // A tile is 6 pixels wide, so the second starts at 6: red on 6 and 7, green on 8 and 9.
  EXPECT_EQ(out->pixelAt(7, 0), 0xFFFF0000u);  // the second tile
  EXPECT_EQ(out->pixelAt(8, 0), 0xFF00FF00u);
}

// Every image name the screens ask for is in the list, and each has artwork that decodes.
TEST(ArtworkTest, EveryListedImageNameHasArtwork) {
  Image::setArtDirectory({});
  std::ifstream list(Image::artDirectory() / "image-names.txt");
  ASSERT_TRUE(list) << Image::artDirectory();
  std::string name;
  int count = 0;
  while (std::getline(list, name)) {
    if (name.empty() || name[0] == '#') continue;
    ++count;
    auto image = Image::named(name);
    ASSERT_NE(image, nullptr) << name;
    EXPECT_GT(image->size().width, 0) << name;
  }
  // Without this bound an empty or shortened list would pass with little or nothing checked.
  EXPECT_GT(count, 150);
}

TEST(ArtworkTest, PicturesHaveTheSizesTheirLayoutsNeed) {
  struct Case {
    std::string name;
    Size size;
  } cases[] = {
      {"Default", {320, 480}},        {"Default-568h", {320, 568}},
      {"bottom-bar", {320, 50}},      {"vumeter-meter", {161, 45}},
      {"vumeter-bg", {161, 45}},      {"icon_zub", {40, 40}},
      {"zub_thinking_f22", {40, 40}}, {"good-answer", {114, 44}},
      {"page-home", {10, 10}},        {"error_shock", {78, 77}},
      {"tutorial-close", {50, 50}},   {"speaker-on", {33, 44}},
      {"generic_list", {41, 41}},     {"subview-footer-watermark", {24, 24}},
  };
  for (const auto& c : cases) {
    auto image = Image::named(c.name);
    ASSERT_NE(image, nullptr) << c.name;
    // Sizes are in points, so artwork at double scale has twice these numbers in pixels.
    EXPECT_EQ(image->size(), c.size) << c.name;
  }
  // Resizable pictures must be larger than their fixed caps.
  EXPECT_GT(Image::named("top-bar")->size().height, 54);
  EXPECT_GT(Image::named("help-background")->size().height, 266);
  // The picture must exceed both caps together, 450 points, or nothing would be left between them
  // to stretch.
  EXPECT_GT(Image::named("tutorial-welcome")->size().height, 340 + 110);
  EXPECT_GT(Image::named("tutorial-ribbon")->size().width, 124 + 3);
  EXPECT_GT(Image::named("answer-background")->size().width, 64);
  EXPECT_GT(Image::named("conversation-list-background")->size().width, 64);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(ImageContextTest, TakingTheImageFinishesTheContext) {
  ImageContext context({2, 2}, true, 1);
  auto image = context.takeImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelAt(1, 1), 0xFFFFFFFFu);  // an opaque context starts white
  EXPECT_EQ(context.cairo(), nullptr);
  // Once the image is taken, both ways of asking for it give null instead of a second picture.
  EXPECT_EQ(context.takeImage(), nullptr);
  EXPECT_EQ(context.image(), nullptr);
}

}  // namespace
}  // namespace ui
