#include <cairo.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <string>

#include <gtest/gtest.h>

#include "platform/AtomicFile.h"
#include "support/PictureFixtures.h"
#include "support/TempDir.h"
#include "ui/ImageDecoder.h"
#include "ui/ImageDiskCache.h"
#include "ui/ImageMemoryCache.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<Image> blank(int w, int h) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  auto image = std::make_shared<Image>(surface, 1);
  cairo_surface_destroy(surface);
  return image;
}

TEST(ImageMemoryCacheTest, EvictsLeastRecentlyUsedFirstByBytes) {
  ImageMemoryCache cache(3 * 64);  // three 4 x 4 images
  cache.insert("a", blank(4, 4));
  cache.insert("b", blank(4, 4));
  cache.insert("c", blank(4, 4));
  ASSERT_NE(cache.find("a"), nullptr);  // a is now the most recently used
  cache.insert("d", blank(4, 4));       // b goes
  EXPECT_EQ(cache.keys(), (std::list<std::string>{"d", "a", "c"}));
  EXPECT_EQ(cache.find("b"), nullptr);
  EXPECT_EQ(cache.totalBytes(), 3u * 64);

  // One large image pushes out as many as it needs, oldest first.
  cache.insert("wide", blank(8, 4));  // 128 bytes: c and a go
  EXPECT_EQ(cache.keys(), (std::list<std::string>{"wide", "d"}));
  EXPECT_EQ(cache.totalBytes(), 192u);

  // Replacing a key counts its new size only; an image past the capacity is not kept at all.
  cache.insert("d", blank(2, 2));
  EXPECT_EQ(cache.totalBytes(), 128u + 16);
  cache.insert("huge", blank(16, 16));
  EXPECT_EQ(cache.find("huge"), nullptr);
  EXPECT_EQ(cache.keys(), (std::list<std::string>{"d", "wide"}));

  cache.setCapacityBytes(100);
  EXPECT_EQ(cache.keys(), (std::list<std::string>{"d"}));
  cache.removeAll();
  EXPECT_EQ(cache.totalBytes(), 0u);
  EXPECT_TRUE(cache.keys().empty());
}

TEST(ImageDiskCacheTest, NamesFilesByHashAndTrimsTheLeastRecentlyUsed) {
  testsupport::TempDir dir;
  ImageDiskCache cache(dir / "cache", 250);
  std::string hostile = "../../etc/passwd";
  ASSERT_FALSE(cache.write(hostile, std::string(100, 'a')));
  EXPECT_EQ(cache.pathForKey(hostile).parent_path(), dir / "cache");
  EXPECT_EQ(ImageDiskCache::fileNameForKey(hostile).size(), 64u);
  EXPECT_NE(ImageDiskCache::fileNameForKey("a"), ImageDiskCache::fileNameForKey("b"));

  ASSERT_FALSE(cache.write("b", std::string(100, 'b')));
  auto now = fs::file_time_type::clock::now();
  fs::last_write_time(cache.pathForKey(hostile), now - std::chrono::seconds(100));
  fs::last_write_time(cache.pathForKey("b"), now - std::chrono::seconds(50));
  // Reading marks a file as used: the hostile key's file is now the newest of the two.
  EXPECT_EQ(cache.read(hostile, 1000), std::string(100, 'a'));
  ASSERT_FALSE(cache.write("c", std::string(100, 'c')));  // 300 > 250: "b" goes
  EXPECT_FALSE(fs::exists(cache.pathForKey("b")));
  EXPECT_TRUE(fs::exists(cache.pathForKey(hostile)));
  EXPECT_EQ(cache.read("c", 1000), std::string(100, 'c'));
  EXPECT_EQ(cache.totalBytes(), 200u);

  // A file larger than the reader accepts is not read and is removed.
  EXPECT_EQ(cache.read("c", 99), std::nullopt);
  EXPECT_FALSE(fs::exists(cache.pathForKey("c")));
  EXPECT_EQ(cache.read("absent", 1000), std::nullopt);
}

TEST(ImageMemoryCacheTest, DecodesReserveRoomInTheSameBudget) {
  ImageMemoryCache cache(4 * 64);  // four 4 x 4 images
  cache.insert("a", blank(4, 4));
  cache.insert("b", blank(4, 4));
  cache.insert("c", blank(4, 4));
  ASSERT_NE(cache.find("a"), nullptr);

  // A decode of two images' worth: the least recently used image leaves to make room.
  ASSERT_TRUE(cache.reserve(128));
  EXPECT_EQ(cache.keys(), (std::list<std::string>{"a", "c"}));
  EXPECT_EQ(cache.reservedBytes(), 128u);
  // Images inserted meanwhile keep within what the reservation leaves.
  cache.insert("d", blank(4, 4));
  EXPECT_EQ(cache.keys(), (std::list<std::string>{"d", "a"}));

  // A second decode that does not fit beside the first waits: nothing is reserved or dropped.
  EXPECT_FALSE(cache.reserve(192));
  EXPECT_EQ(cache.reservedBytes(), 128u);
  EXPECT_EQ(cache.keys(), (std::list<std::string>{"d", "a"}));
  // One that fits is let in, emptying the cache.
  EXPECT_TRUE(cache.reserve(128));
  EXPECT_TRUE(cache.keys().empty());

  cache.release(128);
  cache.release(128);
  EXPECT_EQ(cache.reservedBytes(), 0u);
  // Alone, a decode larger than the whole budget is let in.
  EXPECT_TRUE(cache.reserve(1000));
  cache.release(1000);
  cache.insert("e", blank(4, 4));
  EXPECT_EQ(cache.keys(), (std::list<std::string>{"e"}));
}

TEST(ImageDecoderTest, RefusesWhatIsNotAPictureOrTooLarge) {
  ImageDecoder::Limits limits;
  limits.maxSide = 100;
  limits.maxPixels = 100 * 50;
  auto png = [](int w, int h) {
    return testsupport::encodePng(w, h, [](int, int) { return testsupport::Rgba{}; });
  };
  auto svg = [](const std::string& w, const std::string& h) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + w + R"(" height=")" + h +
           R"("><rect width="1" height="1"/></svg>)";
  };
  struct Case {
    std::string name;
    std::string data;
    long code;  // 0: decodes
  } cases[] = {
      {"small png", png(100, 50), 0},
      {"png too wide", png(101, 1), ImageDecoder::kTooManyPixels},
      {"png too many pixels", png(100, 51), ImageDecoder::kTooManyPixels},
      // SVG is drawn only from our own artwork, never from data that came from outside.
      {"small svg", svg("100", "50"), ImageDecoder::kUndecodable},
      {"damaged svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\"",
       ImageDecoder::kUndecodable},
      {"text", "hello", ImageDecoder::kUndecodable},
      {"nothing", "", ImageDecoder::kEmpty},
      {"past the byte limit", std::string(ImageDecoder::Limits().maxBytes + 1, 'x'),
       ImageDecoder::kTooManyBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool bytes = c.code == ImageDecoder::kTooManyBytes;
    auto result = ImageDecoder::decode(c.data, bytes ? ImageDecoder::Limits() : limits);
    if (c.code == 0) {
      ASSERT_TRUE(result.ok()) << result.error().description;
      EXPECT_EQ((*result)->size(), (Size{100, 50}));
      EXPECT_EQ((*result)->scale(), 1);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().domain, ImageDecoder::kErrorDomain);
      EXPECT_EQ(result.error().code, c.code) << result.error().description;
    }
  }
}

TEST(ImageDecoderTest, SvgThatWouldReadLocalFilesIsNotDrawn) {
  testsupport::TempDir dir;
  ASSERT_FALSE(platform::AtomicFile::write(dir / "secret.svg",
                                           R"(<svg xmlns="http://www.w3.org/2000/svg" )"
                                           R"(width="4" height="4"><rect width="4" height="4" )"
                                           R"(fill="#ff0000"/></svg>)"));
  std::string data = R"(<svg xmlns="http://www.w3.org/2000/svg" )"
                     R"(xmlns:xlink="http://www.w3.org/1999/xlink" width="4" height="4">)"
                     R"(<image width="4" height="4" xlink:href="file://)" +
                     (dir / "secret.svg").string() + R"("/></svg>)";
  auto result = ImageDecoder::decode(data, {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, ImageDecoder::kUndecodable);
}

}  // namespace
}  // namespace ui
