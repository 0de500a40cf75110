#include "ui/MapTileLoader.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "support/Latch.h"
#include "support/SolidPng.h"
#include "support/TempDir.h"
#include "ui/MapTileDiskCache.h"
#include "ui/MapTileTestSupport.h"

namespace ui {
namespace {

using maptiletest::TileServer;
using platform::RunLoop;
using testsupport::ScriptedReply;

// Hears the loader: the tiles it brought and how often its status changed.
class Recorder : public MapTileLoaderObserver {
 public:
  void mapTileLoaderDidLoadTile(const MapTileKey& key) override { loaded.push_back(key); }
  void mapTileLoaderDidChangeStatus() override { ++statusChanges; }
  std::vector<MapTileKey> loaded;
  int statusChanges = 0;
};

class MapTileLoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tiles.started);
    client = platform::HttpClient::create({"", nullptr});
  }
  void TearDown() override {
    gate.open();
    loader.reset();
    client.reset();
  }

  // A loader for the test server's tiles with one client that wants `keys`.
  void open(const std::vector<MapTileKey>& keys, MapTileLoader::Configuration configuration) {
    loader = MapTileLoader::create(std::move(configuration));
    clientId = loader->addClient(recorder);
    loader->setWantedTiles(clientId, keys);
  }
  void open(const std::vector<MapTileKey>& keys) { open(keys, configuration()); }
  MapTileLoader::Configuration configuration() {
    return maptiletest::loaderConfiguration(tiles, dir / "tiles", client);
  }
  bool waitUntil(const std::function<bool()>& done) { return RunLoop::main().runUntil(done, 30); }
  bool allInMemory(const std::vector<MapTileKey>& keys) {
    for (const auto& key : keys) {
      if (!loader->memoryCache().contains(key)) return false;
    }
    return true;
  }
  std::string urlOf(const MapTileKey& key) {
    return MapTileSource::withTemplate(tiles.urlTemplate())->urlForTile(key);
  }

  testsupport::Latch gate;  // outlives the server: handlers may wait on it
  TileServer tiles;
  testsupport::TempDir dir;
  std::shared_ptr<platform::HttpClient> client;
  std::shared_ptr<MapTileLoader> loader;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  uint64_t clientId = 0;
};

// The bytes of a JPEG of `side` x `side` pixels: a gradient, so that its data runs long.
std::string jpegBytes(int side) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, side, side);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      guchar* pixel = pixels + y * stride + x * 3;
      pixel[0] = static_cast<guchar>(x);
      pixel[1] = static_cast<guchar>(y);
      pixel[2] = static_cast<guchar>((x * y) >> 4);
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", "90", nullptr);
  std::string out(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

const std::vector<MapTileKey> kSix = {{12, 2047, 1362}, {12, 2048, 1362}, {12, 2047, 1363},
                                      {12, 2048, 1363}, {12, 2046, 1362}, {12, 2049, 1363}};

TEST_F(MapTileLoaderTest, WantedTilesArriveNamedByTheUserAgentAFewDownloadsAtATime) {
  tiles.setReply([this](const MapTileKey& key, const testsupport::RecordedRequest&) {
    gate.wait();
    return std::optional<ScriptedReply>(TileServer::tileReply(key));
  });
  auto configuration = this->configuration();
  configuration.maxConcurrentDownloads = 2;
  open(kSix, configuration);

  // Two downloads, of the most wanted tiles, and no more while they are under way.
  ASSERT_TRUE(waitUntil([&] { return tiles.server.requests().size() >= 2; }));
  EXPECT_EQ(loader->downloadCount(), 2u);
  EXPECT_EQ(loader->loadingCount(), kSix.size());
  RunLoop::main().runFor(0.2);
  auto early = tiles.server.requests();
  ASSERT_EQ(early.size(), 2u);
  EXPECT_EQ((std::set<std::string>{early[0].path, early[1].path}),
            (std::set<std::string>{tiles.pathOf(kSix[0]), tiles.pathOf(kSix[1])}));
  for (const auto& request : early) {
    EXPECT_EQ(request.header("User-Agent").value_or(""), "ZubTest/2.5");
    EXPECT_EQ(request.header("If-None-Match"), std::nullopt);
  }

  gate.open();
  ASSERT_TRUE(waitUntil([&] { return allInMemory(kSix); }));
  EXPECT_EQ(loader->loadingCount(), 0u);
  EXPECT_EQ(tiles.server.requests().size(), kSix.size()) << "each tile asked for once";
  EXPECT_EQ(std::set<std::string>(), [&] {
    std::set<std::string> missing;
    for (const auto& key : kSix) {
      if (std::find(recorder->loaded.begin(), recorder->loaded.end(), key) ==
          recorder->loaded.end())
        missing.insert(key.text());
    }
    return missing;
  }()) << "the client heard of every tile";
  auto image = loader->tile(kSix[3]);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelAt(100, 100), maptiletest::colourOf(kSix[3]));
  EXPECT_FALSE(loader->isOffline());

  // Wanting them again asks nothing: they are in memory.
  loader->setWantedTiles(clientId, {});
  loader->setWantedTiles(clientId, kSix);
  EXPECT_EQ(loader->loadingCount(), 0u);
}

TEST_F(MapTileLoaderTest, ASecondOpeningIsServedFromTheDiskWithTheServiceStopped) {
  open(kSix);
  ASSERT_TRUE(waitUntil([&] { return allInMemory(kSix); }));
  const size_t asked = tiles.server.requests().size();
  loader.reset();
  tiles.server.stop();

  open(kSix);
  ASSERT_TRUE(waitUntil([&] { return allInMemory(kSix); }));
  EXPECT_EQ(tiles.server.requests().size(), asked);
  EXPECT_FALSE(loader->isOffline());
  for (const auto& key : kSix) {
    EXPECT_EQ(loader->tile(key)->pixelAt(3, 250), maptiletest::colourOf(key)) << key.text();
  }
}

// What the service sends decides how long a tile stays fresh, never less than a week; a stale
// tile shows at once while the service is asked whether it changed, and a "not modified" answer
// keeps it for longer without a download.
TEST_F(MapTileLoaderTest, TilesStayFreshForTheServicesTimeAndAtLeastAWeek) {
  const int64_t day = 86400 * 1000LL;
  struct Case {
    const char* cacheControl;
    int64_t freshDays;
  } cases[] = {{"max-age=60", 7}, {"public, max-age=2592000", 30}, {"no-cache", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cacheControl);
    MapTileKey key{9, 255, 170};
    tiles.setReply([&](const MapTileKey& k, const testsupport::RecordedRequest&) {
      return std::optional<ScriptedReply>(
          TileServer::tileReply(k, {{"Cache-Control", c.cacheControl}, {"ETag", "\"v1\""}}));
    });
    auto configuration = this->configuration();
    configuration.diskDirectory = dir / c.cacheControl;
    const int64_t before = platform::nowMillis();
    open({key}, configuration);
    ASSERT_TRUE(waitUntil([&] { return allInMemory({key}); }));
    auto stored = loader->diskCache()->read(urlOf(key));
    ASSERT_TRUE(stored.has_value());
    EXPECT_GE(stored->expiresMillis, before + c.freshDays * day);
    EXPECT_LE(stored->expiresMillis, platform::nowMillis() + c.freshDays * day);
    EXPECT_EQ(stored->etag, "\"v1\"");
  }

  // A tile past its time: shown from the disk at once, then asked about with its validator.
  MapTileKey key{9, 256, 170};
  auto configuration = this->configuration();
  auto disk = std::make_shared<MapTileDiskCache>(configuration.diskDirectory, 1 << 20);
  ASSERT_FALSE(disk->write(urlOf(key), {standin::TilePainter::testTile(key),
                                        platform::nowMillis() - 1000, "\"old\"", ""}));
  tiles.setReply([&](const MapTileKey&, const testsupport::RecordedRequest&) {
    gate.wait();
    ScriptedReply notModified;
    notModified.status = 304;
    notModified.headers = {{"Cache-Control", "max-age=60"}};
    return std::optional<ScriptedReply>(notModified);
  });
  tiles.server.clear();
  open({key}, configuration);
  ASSERT_TRUE(waitUntil([&] { return allInMemory({key}); })) << "the stale tile shows at once";
  ASSERT_TRUE(waitUntil([&] { return tiles.server.requests().size() == 1; }));
  EXPECT_EQ(tiles.server.requests()[0].header("If-None-Match").value_or(""), "\"old\"");
  gate.open();
  ASSERT_TRUE(waitUntil([&] { return loader->loadingCount() == 0; }));
  ASSERT_TRUE(waitUntil([&] {
    auto entry = disk->read(urlOf(key));
    return entry && entry->expiresMillis > platform::nowMillis() + 6 * day;
  })) << "not modified: kept another week";
  EXPECT_EQ(disk->read(urlOf(key))->data, standin::TilePainter::testTile(key));
  EXPECT_FALSE(loader->isOffline());
}

// Whatever comes back that is not a tile is dropped: not kept in memory or on disk, and the
// loader says it is offline; the tile is asked for again later and kept once it is one.
TEST_F(MapTileLoaderTest, AGarbageTileIsNotCachedAndIsAskedForAgainLater) {
  auto png = [](int w, int h) { return testsupport::solidPng(w, h, 0.2, 0.4, 0.6); };
  auto withoutTail = [](const std::string& bytes, size_t cut) {
    return bytes.substr(0, bytes.size() - cut);
  };
  const std::string jpeg = jpegBytes(256);
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string contentType;
  } cases[] = {
      {"text", 200, "this is not a picture", "image/png"},
      {"an error page", 200, "<html><body>Rate limited</body></html>", "text/html"},
      {"an SVG", 200, "<svg xmlns='http://www.w3.org/2000/svg' width='256' height='256'/>",
       "image/svg+xml"},
      {"a cut PNG", 200, png(256, 256).substr(0, 60), "image/png"},
      // Cut short after all its pixels: decoders still show it whole.
      {"a PNG without its end", 200, withoutTail(standin::TilePainter::testTile({3, 1, 1}), 12),
       "image/png"},
      {"a JPEG cut in half", 200, jpeg.substr(0, jpeg.size() / 2), "image/jpeg"},
      {"a JPEG without its end marker", 200, withoutTail(jpeg, 2), "image/jpeg"},
      {"a picture that is no tile", 200, png(256, 128), "image/png"},
      {"a tiny picture", 200, png(1, 1), "image/png"},
      {"a refusal", 403, png(256, 256), "image/png"},
      {"a server failure", 500, "", "text/plain"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MapTileKey key{10, 500 + index, 300};
    ++index;
    bool fault = true;
    tiles.setReply([&](const MapTileKey& k, const testsupport::RecordedRequest&) {
      if (!fault) return std::optional<ScriptedReply>(TileServer::tileReply(k));
      ScriptedReply bad;
      bad.status = c.status;
      bad.body = c.body;
      bad.contentType = c.contentType;
      return std::optional<ScriptedReply>(bad);
    });
    auto configuration = this->configuration();
    configuration.retrySeconds = 0.05;
    open({key}, configuration);
    ASSERT_TRUE(
        waitUntil([&] { return tiles.requestsFor(key).size() == 1 && loader->isOffline(); }));
    EXPECT_FALSE(loader->memoryCache().contains(key));
    EXPECT_FALSE(std::filesystem::exists(loader->diskCache()->pathForKey(urlOf(key))));

    fault = false;
    ASSERT_TRUE(waitUntil([&] { return allInMemory({key}); })) << "asked again later";
    EXPECT_EQ(tiles.requestsFor(key).size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(loader->diskCache()->pathForKey(urlOf(key))));
    EXPECT_FALSE(loader->isOffline());
    loader.reset();
  }
}

// Services that send JPEG tiles are served too, whole or with a few bytes of padding after the
// picture's end, as some writers leave.
TEST_F(MapTileLoaderTest, WholeJpegTilesAreKeptLikePngOnes) {
  const std::string jpeg = jpegBytes(256);
  const MapTileKey whole{11, 1000, 700}, padded{11, 1001, 700};
  tiles.setReply([&](const MapTileKey& key, const testsupport::RecordedRequest&) {
    ScriptedReply reply;
    reply.body = key == padded ? jpeg + std::string(4, '\0') : jpeg;
    reply.contentType = "image/jpeg";
    return std::optional<ScriptedReply>(reply);
  });
  open({whole, padded});
  ASSERT_TRUE(waitUntil([&] { return allInMemory({whole, padded}); }));
  EXPECT_FALSE(loader->isOffline());
  for (const auto& key : {whole, padded}) {
    EXPECT_EQ(loader->tile(key)->pixelWidth(), 256);
    EXPECT_TRUE(std::filesystem::exists(loader->diskCache()->pathForKey(urlOf(key)))) << key.text();
  }
}

TEST_F(MapTileLoaderTest, TilesThatNoClientWantsAnyMoreStopLoading) {
  tiles.setReply([&](const MapTileKey& key, const testsupport::RecordedRequest&) {
    gate.wait();
    return std::optional<ScriptedReply>(TileServer::tileReply(key));
  });
  auto configuration = this->configuration();
  configuration.maxConcurrentDownloads = 2;
  open({kSix[0], kSix[1]}, configuration);
  ASSERT_TRUE(waitUntil([&] { return loader->downloadCount() == 2; }));

  // A second client wants one of them and another tile; the first moves on elsewhere.
  auto other = std::make_shared<Recorder>();
  uint64_t second = loader->addClient(other);
  loader->setWantedTiles(second, {kSix[1], kSix[2]});
  loader->setWantedTiles(clientId, {kSix[3]});
  EXPECT_FALSE(loader->isLoading(kSix[0])) << "nobody wants it: cancelled";
  EXPECT_TRUE(loader->isLoading(kSix[1])) << "still wanted by the second client";
  EXPECT_TRUE(loader->isLoading(kSix[2]));
  EXPECT_TRUE(loader->isLoading(kSix[3]));
  EXPECT_LE(loader->downloadCount(), 2u);

  loader->removeClient(second);
  EXPECT_FALSE(loader->isLoading(kSix[1]));
  EXPECT_FALSE(loader->isLoading(kSix[2]));
  gate.open();
  ASSERT_TRUE(waitUntil([&] { return allInMemory({kSix[3]}); }));
  RunLoop::main().runFor(0.2);
  for (int i : {0, 1, 2}) {
    EXPECT_FALSE(loader->memoryCache().contains(kSix[i])) << "a cancelled tile never arrives";
  }
  EXPECT_TRUE(other->loaded.empty()) << "a removed client hears nothing more";
}

// While the service cannot be reached, the downloads under way fail and the other tiles wait for
// the next try instead of each failing on its own; once the service answers again, each of them
// is asked for once.
TEST_F(MapTileLoaderTest, OfflineTheLoaderPausesAndTriesAgainOneAtATime) {
  std::atomic<bool> down{true};
  tiles.setReply([&](const MapTileKey&, const testsupport::RecordedRequest&) {
    std::optional<ScriptedReply> reply;
    if (down.load()) {
      reply.emplace();
      reply->body = "cut short";
      reply->dropConnection = true;
    }
    return reply;
  });
  auto configuration = this->configuration();
  configuration.retrySeconds = 0.2;
  configuration.maxConcurrentDownloads = 2;
  open(kSix, configuration);
  ASSERT_TRUE(waitUntil([&] { return loader->isOffline() && loader->downloadCount() == 0; }));
  EXPECT_EQ(recorder->statusChanges, 1);
  EXPECT_TRUE(recorder->loaded.empty());
  EXPECT_LE(tiles.server.requests().size(), 2u) << "only the downloads under way were tried";

  down = false;
  ASSERT_TRUE(waitUntil([&] { return allInMemory(kSix); }));
  EXPECT_FALSE(loader->isOffline());
  EXPECT_EQ(recorder->statusChanges, 2);
  for (size_t i = 2; i < kSix.size(); ++i) {
    EXPECT_EQ(tiles.requestsFor(kSix[i]).size(), 1u) << kSix[i].text();
  }
}

TEST_F(MapTileLoaderTest, TheMemoryCacheStaysWithinItsCapacityWhateverIsWanted) {
  auto configuration = this->configuration();
  configuration.memoryCapacityBytes = 4 * 256 * 256 * 4;  // four tiles
  configuration.maxConcurrentDownloads = 4;
  open({}, configuration);
  for (int step = 0; step < 6; ++step) {
    std::vector<MapTileKey> keys;
    for (int i = 0; i < 3; ++i) keys.push_back({8, 10 * step + i, 90});
    loader->setWantedTiles(clientId, keys);
    ASSERT_TRUE(waitUntil([&] { return loader->loadingCount() == 0; }));
    EXPECT_LE(loader->memoryCache().totalBytes(), configuration.memoryCapacityBytes);
    EXPECT_TRUE(allInMemory(keys)) << "the latest tiles are kept";
  }
  EXPECT_EQ(loader->memoryCache().count(), 4u);
}

// A service may send tiles of 1024 pixels (4 MiB each decoded whole, so the memory cache held 16
// and a view with its ring wants more: some stayed missing and their loading never ended). They
// are decoded at the size a map draws them, so that every tile of a view fits, whatever the
// service sends.
TEST_F(MapTileLoaderTest, LargeTilesAreKeptAtTheSizeDrawnAndAViewsTilesAllFit) {
  // One colour per tile, so that each tile kept can be told from the others.
  auto shade = [](const MapTileKey& key) { return (key.x % 6) * 0.15 + (key.y % 5) * 0.02; };
  tiles.setReply([&](const MapTileKey& key, const testsupport::RecordedRequest&) {
    ScriptedReply reply;
    reply.body = testsupport::solidPng(1024, 1024, shade(key), 0.5, 0.25);
    reply.contentType = "image/png";
    reply.headers = {{"Cache-Control", "max-age=86400"}};
    return std::optional<ScriptedReply>(reply);
  });
  // A phone-sized view at scale 2 between two zoom levels, with its ring: 7 x 11 tiles.
  std::vector<MapTileKey> keys;
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 7; ++x) keys.push_back({12, 2040 + x, 1360 + y});
  }
  auto configuration = this->configuration();
  configuration.maxConcurrentDownloads = 4;
  open(keys, configuration);
  ASSERT_TRUE(waitUntil([&] { return loader->loadingCount() == 0; }));
  EXPECT_TRUE(allInMemory(keys));
  EXPECT_LE(loader->memoryCache().totalBytes(), configuration.memoryCapacityBytes);
  for (const MapTileKey& key : keys) {
    auto image = loader->tile(key);
    ASSERT_TRUE(image) << key.text();
    EXPECT_EQ(image->pixelWidth(), 256) << key.text();
    EXPECT_EQ(image->pixelHeight(), 256) << key.text();
    const uint32_t red = (image->pixelAt(128, 128) >> 16) & 0xFF;
    EXPECT_NEAR(red, shade(key) * 255, 1) << key.text();
  }
  EXPECT_FALSE(loader->isOffline());
}

}  // namespace
}  // namespace ui
