// The parts of the map tile pipeline that need no network: the tile service's address, the
// freshness a reply gives, the disk cache and the memory cache.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/HttpHeaders.h"
#include "support/SolidPng.h"
#include "support/TempDir.h"
#include "ui/Image.h"
#include "ui/MapTileDiskCache.h"
#include "ui/MapTileExpiry.h"
#include "ui/MapTileKey.h"
#include "ui/MapTileMemoryCache.h"
#include "ui/MapTileSource.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

// Checks the pieces a map tile passes through when it is fetched and kept. A key and a URL
// template give the address, the reply's headers give an expiry time, and the disk cache stores
// the bytes with that expiry and the reply's validators, while decoded images live in a memory
// cache counted in bytes. The header and template checks run through tables of cases, and the
// cache checks are sequences in which each step builds on what the earlier ones stored. Both
// caches drop the least recently used tile first, so the order of reads and writes in those tests
// decides the result.
TEST(MapTileSource, TakesOnlyTemplatesThatNameEachNumberOnceAndMaySendThere) {
  // A usable template is https, or http to the loopback address, with a host and with {z}, {x} and
  // {y} once each in whatever order. Other braces are refused, and so is a line break, which would
  // start a new header line if it reached an HTTP request.
  struct Case {
    const char* urlTemplate;
    bool usable;
  } cases[] = {
      {"https://tile.example.org/{z}/{x}/{y}.png", true},
      {"https://tiles.example.org/base/{z}/{y}/{x}?style=light", true},
      {"http://127.0.0.1:8080/tiles/{z}/{x}/{y}.png", true},
      {"http://tile.example.org/{z}/{x}/{y}.png", false},  // plain http beyond this machine
      {"https://tile.example.org/{z}/{x}.png", false},     // no {y}
      {"https://tile.example.org/{z}/{x}/{y}/{y}.png", false},
      {"https://tile.example.org/{s}/{z}/{x}/{y}.png", false},  // braces of another kind
      {"https://tile.example.org/{z}/{x}/{y}.png}", false},
      {"ftp://tile.example.org/{z}/{x}/{y}.png", false},
      {"/tiles/{z}/{x}/{y}.png", false},
      {"https:///{z}/{x}/{y}.png", false},
      {"https://tile.example.org/{z}/{x}/{y}.png\nX-Evil: 1", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto source = MapTileSource::withTemplate(c.urlTemplate);
    EXPECT_EQ(source.ok(), c.usable) << c.urlTemplate;
    if (!source) {
      EXPECT_EQ(source.error().code, MapTileSource::kBadTemplate);
      EXPECT_FALSE(source.error().description.empty());
    }
  }
  auto source = MapTileSource::withTemplate("https://tiles.example.org/base/{z}/{y}/{x}?s=1");
  // The key is given as zoom, x, y, but this template puts {y} before {x}, so 5448 comes before
  // 8186: numbers are placed by name, not by position.
  EXPECT_EQ(source->urlForTile({14, 8186, 5448}),
            "https://tiles.example.org/base/14/5448/8186?s=1");
  EXPECT_EQ(source->attribution(), "\u00a9 OpenStreetMap contributors");

  MapTileSource standard = MapTileSource::openStreetMap();
  EXPECT_EQ(standard.urlForTile({3, 4, 5}), "https://tile.openstreetmap.org/3/4/5.png");
  EXPECT_EQ(standard.maxZoom(), 19);
  EXPECT_EQ(standard.attributionURL(), "https://www.openstreetmap.org/copyright");
}

TEST(MapTileKey, ParentsAndChildrenNestInThePyramid) {
  MapTileKey tile{14, 8186, 5449};
  // Each level up halves x and y and rounds down: 5449 / 2 gives 2724. Three levels divide by 8,
  // so 8186 becomes 1023 and 5449 becomes 681.
  EXPECT_EQ(tile.parent(), (MapTileKey{13, 4093, 2724}));
  EXPECT_EQ(tile.ancestor(3), (MapTileKey{11, 1023, 681}));
  // Going up further than the zoom allows stops at the root tile, which is its own parent.
  EXPECT_EQ(tile.ancestor(99), (MapTileKey{0, 0, 0}));
  EXPECT_EQ((MapTileKey{0, 0, 0}).parent(), (MapTileKey{0, 0, 0}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tile.child(i).parent(), tile);
  // Children double the coordinates, and child 3 adds one to both: 2 * 8186 + 1 = 16373 and 2 *
  // 5449 + 1 = 10899.
  EXPECT_EQ(tile.child(3), (MapTileKey{15, 16373, 10899}));
  // At zoom z both coordinates run from 0 to 2^z - 1, so x = 4 is one too many at zoom 2. Zoom
  // itself ends at 30.
  for (MapTileKey bad :
       {MapTileKey{-1, 0, 0}, MapTileKey{2, 4, 0}, MapTileKey{2, 0, -1}, MapTileKey{31, 0, 0}}) {
    EXPECT_FALSE(bad.isValid()) << bad.text();
  }
  EXPECT_TRUE((MapTileKey{30, (1 << 30) - 1, 0}).isValid());
}

// How long a reply says a tile stays fresh, and the week that a tile is kept at least.
TEST(MapTileExpiry, FollowsTheReplyButKeepsTilesAtLeastTheMinimum) {
  const double week = 7 * 86400;
  struct Case {
    // Age is taken off max-age, so 2592000 - 592000 leaves 2000000, and the result stops at 0 when
    // Age is the larger. Expires counts from the reply's own Date and gives nothing without one.
    // An Expires that is no date, such as "0", means already stale.
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<double> fresh;
    double kept;
  } cases[] = {
      {{{"Cache-Control", "max-age=3600"}}, 3600, week},
      {{{"Cache-Control", "public, max-age=2592000"}}, 2592000, 2592000},
      {{{"Cache-Control", "max-age=2592000"}, {"Age", "592000"}}, 2000000, 2000000},
      {{{"Cache-Control", "max-age=60"}, {"Age", "600"}}, 0, week},
      {{{"cache-control", "MAX-AGE=\"900000\""}}, 900000, 900000},
      {{{"Cache-Control", "no-cache"}}, std::nullopt, week},
      {{{"Cache-Control", "max-age=-5"}}, std::nullopt, week},
      {{{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}, {"Expires", "Sun, 04 Dec 1994 08:49:37 GMT"}},
       28 * 86400.0,
       28 * 86400.0},
      {{{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}, {"Expires", "0"}}, 0, week},
      {{{"Expires", "Sun, 04 Dec 1994 08:49:37 GMT"}}, std::nullopt, week},
      {{}, std::nullopt, week},
  };
  for (const auto& c : cases) {
    platform::HttpHeaders headers;
    for (const auto& [name, value] : c.headers) headers.add(name, value);
    SCOPED_TRACE(testing::PrintToString(c.headers));
    // An empty optional means that the headers gave no usable time, which differs from 0, a tile
    // that is stale on arrival. Both end up kept for the minimum.
    EXPECT_EQ(MapTileExpiry::freshSeconds(headers), c.fresh);
    // The current time and the result are in milliseconds, the minimum in seconds. For
    // max-age=3600 the week wins: 1000000 + 604800 * 1000 = 605800000.
    EXPECT_EQ(MapTileExpiry::expiresMillis(headers, 1'000'000, week),
              1'000'000 + static_cast<int64_t>(c.kept * 1000));
  }
}

TEST(MapTileExpiry, ReadsHttpDatesInTheirStandardFormOnly) {
  struct Case {
    const char* text;
    std::optional<int64_t> millis;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777000},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Tue, 29 Feb 2028 23:59:59 GMT", 1835481599000},
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sun Nov  6 08:49:37 1994", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 36 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
      {"", std::nullopt},
  };
  // The result is empty for text that does not parse, so that the epoch itself can be a valid 0.
  // HTTP's two older date forms, with a two-digit year or without a zone, count as unparsable.
  for (const auto& c : cases) EXPECT_EQ(MapTileExpiry::parseHttpDate(c.text), c.millis) << c.text;
}

class MapTileDiskCacheTest : public testing::Test {
 protected:
  static MapTileDiskCache::Entry entry(size_t bytes, int64_t expires = 5) {
    // The fields are the data, the expiry in milliseconds, the ETag with its quotes, and the
    // Last-Modified text.
    return {std::string(bytes, 'p'), expires, "\"e\"", "Sun, 06 Nov 1994 08:49:37 GMT"};
  }
  testsupport::TempDir dir;
};

TEST_F(MapTileDiskCacheTest, KeepsTilesWithTheirExpiryAndValidatorsUnderHashedNames) {
  MapTileDiskCache cache(dir / "tiles", 1 << 20);
  const std::string url = "https://tile.example.org/../../etc/14/8186/5448.png";
  // write returns an error when it fails, so a false result means that the tile was stored.
  ASSERT_FALSE(cache.write(url, entry(100, 1234)));
  fs::path path = cache.pathForKey(url);
  EXPECT_EQ(path.parent_path(), dir / "tiles");
  // The name has 64 characters whatever the URL holds, so the "../../" in it cannot lead out of
  // the cache directory.
  EXPECT_EQ(path.filename().string().size(), 64u);
  auto back = cache.read(url);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->data, std::string(100, 'p'));
  EXPECT_EQ(back->expiresMillis, 1234);
  EXPECT_EQ(back->etag, "\"e\"");
  EXPECT_EQ(back->lastModified, "Sun, 06 Nov 1994 08:49:37 GMT");

  // An empty validator means that the service did not send it again, so the stored one stays.
  // Refreshing a tile that is not stored returns false.
  EXPECT_TRUE(cache.refresh(url, 99999, "\"f\"", ""));
  back = cache.read(url);
  EXPECT_EQ(back->expiresMillis, 99999);
  EXPECT_EQ(back->etag, "\"f\"");
  EXPECT_EQ(back->lastModified, "Sun, 06 Nov 1994 08:49:37 GMT") << "kept when not sent again";
  EXPECT_FALSE(cache.refresh("https://tile.example.org/1/1/1.png", 1, "", ""));

  // A validator that would break the file's header line is not kept.
  ASSERT_FALSE(cache.write(url, {"png", 1, "\"a\"\n\tb", "x"}));
  // Tabs and line breaks separate the parts of the header, so this ETag is dropped while the tile
  // itself is still stored.
  EXPECT_EQ(cache.read(url)->etag, "");
  EXPECT_EQ(cache.read(url)->data, "png");
  EXPECT_TRUE(cache.write(url, {"", 1, "", ""}).has_value()) << "no empty tile";
  // Only the tile file is left: nothing half written.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "tiles"), fs::directory_iterator()), 1);
}

TEST_F(MapTileDiskCacheTest, DamagedFilesAreRemovedWhenRead) {
  MapTileDiskCache cache(dir / "tiles", 1 << 20);
  // A file starts with one line of four fields split by tabs: the format mark, the expiry and two
  // validators that may be empty. The picture's bytes follow the line break.
  const char* contents[] = {
      "",
      "no header at all",
      "ZUBTILE1\t12\t\t\n",       // no data
      "ZUBTILE2\t12\t\t\npng",    // another format
      "ZUBTILE1\tsoon\t\t\npng",  // no expiry
      "ZUBTILE1\t12\t\npng",      // a field missing
      "ZUBTILE1\t12\t\t\t\npng",  // a field too many
  };
  int i = 0;
  for (const char* text : contents) {
    std::string url = "https://tile.example.org/1/1/" + std::to_string(i++) + ".png";
    // A normal write puts the file in place first. The stream that then overwrites it is a
    // temporary, closed before the read, so the damaged text is on disk by then.
    ASSERT_FALSE(cache.write(url, entry(10)));
    { std::ofstream(cache.pathForKey(url), std::ios::binary | std::ios::trunc) << text; }
    EXPECT_FALSE(cache.read(url).has_value()) << text;
    EXPECT_FALSE(fs::exists(cache.pathForKey(url))) << text;
  }
}

// Past its capacity the cache lets the least recently used tiles go (a read counts as a use),
// until it is a tenth below.
TEST_F(MapTileDiskCacheTest, TrimsTheLeastRecentlyUsedTilesPastItsCapacity) {
  const size_t tile = 1000;
  MapTileDiskCache cache(dir / "tiles", 10 * (tile + 64));
  auto url = [](int i) { return "https://tile.example.org/9/9/" + std::to_string(i) + ".png"; };
  // The file's modification time serves as its time of last use. Setting it by hand gives a clear
  // order, which writes made moments apart might not.
  auto age = [&](int i, int seconds) {
    fs::last_write_time(cache.pathForKey(url(i)),
                        fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
  };
  for (int i = 0; i < 10; ++i) {
    ASSERT_FALSE(cache.write(url(i), entry(tile)));
    age(i, 100 - i);  // 0 is the oldest
  }
  ASSERT_TRUE(cache.read(url(0)).has_value());  // now the most recently used
  ASSERT_FALSE(cache.write(url(10), entry(tile)));
  // Eleven tiles of 1000 to 1064 bytes exceed the capacity of 10640. Dropping one still leaves at
  // least 10000, above the target of 9576, so two must go: tiles 1 and 2, since the read renewed
  // tile 0.
  EXPECT_LE(cache.totalBytes(), cache.capacityBytes() * 9 / 10);
  EXPECT_TRUE(cache.read(url(0)).has_value()) << "read lately: kept";
  EXPECT_TRUE(cache.read(url(10)).has_value()) << "just written: kept";
  EXPECT_FALSE(cache.read(url(1)).has_value()) << "least recently used: gone";
  EXPECT_FALSE(cache.read(url(2)).has_value());
  EXPECT_TRUE(cache.read(url(9)).has_value());

  // A cache opened on a full directory learns its size before it writes.
  MapTileDiskCache again(dir / "tiles", 6 * (tile + 64));
  // Nine tiles are still on disk, more than the new capacity of 6384 bytes, so this write has to
  // trim files that another cache object wrote.
  ASSERT_FALSE(again.write(url(11), entry(tile)));
  EXPECT_LE(again.totalBytes(), again.capacityBytes());
}

TEST(MapTileMemoryCache, KeepsTheMostRecentlyUsedTilesWithinItsBytes) {
  auto image = [](int side) {
    std::string png = testsupport::solidPng(side, side, 1, 0, 0);
    return Image::withData(std::vector<uint8_t>(png.begin(), png.end()));
  };
  // An image costs four bytes a pixel, so this holds exactly three of 64 x 64: 49152 bytes.
  MapTileMemoryCache cache(3 * 64 * 64 * 4);
  MapTileKey a{5, 1, 1}, b{5, 2, 1}, c{5, 3, 1}, d{5, 4, 1};
  cache.insert(a, image(64));
  cache.insert(b, image(64));
  cache.insert(c, image(64));
  EXPECT_NE(cache.find(a), nullptr);  // a is now the most recently used
  cache.insert(d, image(64));
  EXPECT_TRUE(cache.contains(a));
  EXPECT_FALSE(cache.contains(b)) << "the least recently used goes";
  EXPECT_TRUE(cache.contains(c));
  EXPECT_TRUE(cache.contains(d));
  EXPECT_EQ(cache.totalBytes(), cache.capacityBytes());
  cache.insert(c, image(32));  // replaced: costs less
  // a and d at 16384 bytes each plus the new c at 4096 make 36864: the replaced image's cost is
  // taken off.
  EXPECT_EQ(cache.totalBytes(), 2 * 64 * 64 * 4 + 32 * 32 * 4u);
  cache.insert(a, image(128));  // larger than everything: not kept
  // The new image needs 65536 bytes, more than the whole capacity. The smaller image held under
  // the same key goes as well, so a lookup does not return the replaced picture.
  EXPECT_FALSE(cache.contains(a));
  EXPECT_LE(cache.totalBytes(), cache.capacityBytes());
}

}  // namespace
}  // namespace ui
