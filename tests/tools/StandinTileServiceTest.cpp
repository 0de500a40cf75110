// The stand-in map tile service, asked through the HTTP client as the map's tile loader asks it.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StandinServer.h"
#include "TilePainter.h"
#include "TileService.h"
#include "platform/HttpClient.h"
#include "ui/Image.h"
#include "ui/MapTileKey.h"
#include "ui/MapTileSource.h"

namespace {

class StandinTileServiceTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()); }

  platform::Result<platform::HttpReply> get(const std::string& url) {
    platform::HttpRequest request;
    request.url = url;
    request.headers.set("User-Agent", "Zub/1.0.0 (test)");
    return client_->sendSynchronously(request);
  }
  std::shared_ptr<ui::Image> picture(const std::string& body) {
    return ui::Image::withData(std::vector<uint8_t>(body.begin(), body.end()));
  }
  std::string url(const std::string& urlTemplate, const ui::MapTileKey& key) {
    return ui::MapTileSource::withTemplate(urlTemplate)->urlForTile(key);
  }

  standin::StandinServer server_;
  standin::TileService tiles_{server_};
  std::shared_ptr<platform::HttpClient> client_ = platform::HttpClient::create({});
};

// Test tiles are one colour that encodes z/x/y, the same whoever draws it.
TEST_F(StandinTileServiceTest, TestTilesHaveTheColourOfTheirNumbers) {
  struct Case {
    ui::MapTileKey key;
    uint32_t colour;
  } cases[] = {
      {{0, 0, 0}, 0xff000000u},
      {{14, 8186, 5448}, 0xff70fa48u},
      {{15, 16374, 10897}, 0xff78f691u},
      {{31 - 1, 256 + 3, 512 + 7}, 0xfff00307u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.text());
    EXPECT_EQ(standin::TilePainter::testColour(c.key), c.colour);
    auto reply = get(url(standin::TileService::testUrlTemplate(server_), c.key));
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply->response.statusCode, 200);
    EXPECT_EQ(reply->response.headers.value("Content-Type").value_or(""), "image/png");
    auto image = picture(reply->body);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), 256);
    EXPECT_EQ(image->pixelHeight(), 256);
    for (auto [x, y] : {std::pair{0, 0}, {128, 128}, {255, 255}}) {
      EXPECT_EQ(image->pixelAt(x, y), c.colour);
    }
  }
}

// The stand-in's own tiles: the world's colours, with "stand-in map" and z/x/y written in dark
// text, kept for a week; a tile outside the pyramid is not there.
TEST_F(StandinTileServiceTest, StandinTilesShowTheWorldAndSayWhatTheyAre) {
  auto reply = get(url(standin::TileService::urlTemplate(server_), {3, 4, 2}));
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->response.statusCode, 200);
  EXPECT_EQ(reply->response.headers.value("Cache-Control").value_or(""), "max-age=604800");
  auto image = picture(reply->body);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelWidth(), 256);
  // Its middle holds the text: darker pixels than the map's light colours around it.
  int dark = 0;
  for (int x = 40; x < 216; ++x) {
    for (int y = 100; y < 150; ++y) {
      uint32_t pixel = image->pixelAt(x, y);
      if (((pixel >> 16) & 0xff) < 170 && ((pixel >> 8) & 0xff) < 170) ++dark;
    }
  }
  EXPECT_GT(dark, 100) << "text is written on the tile";
  EXPECT_NE(image->pixelAt(128, 30), 0u);

  for (const char* path : {"/tiles/2/4/0.png", "/tiles/2/0/4.png", "/tiles/31/0/0.png",
                           "/tiles/test/40/1/1.png", "/tiles/a/1/1.png"}) {
    auto missing = get(server_.url(path));
    ASSERT_TRUE(missing.ok()) << path;
    EXPECT_EQ(missing->response.statusCode, 404) << path;
  }
  auto requests = tiles_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().path, "/tiles/3/4/2.png");
  EXPECT_EQ(requests.front().userAgent, "Zub/1.0.0 (test)");
}

// Over land, from zoom 12, the stand-in's tiles show streets: white side streets and pale yellow
// main roads that run on from one tile into the next; the sea and the far zooms show none.
TEST_F(StandinTileServiceTest, StandinTilesShowStreetsThatRunOnAcrossTiles) {
  auto tile = [&](const ui::MapTileKey& key) {
    auto reply = get(url(standin::TileService::urlTemplate(server_), key));
    EXPECT_TRUE(reply.ok());
    return reply.ok() ? picture(reply->body) : nullptr;
  };
  auto isStreet = [](uint32_t pixel) {
    return ((pixel >> 16) & 0xff) > 248 && ((pixel >> 8) & 0xff) > 248 && (pixel & 0xff) > 248;
  };
  auto isMainRoad = [](uint32_t pixel) {
    uint32_t r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
    return r > 240 && g > 220 && b < 200;
  };
  // Streets and main roads counted away from the text in the middle.
  auto count = [&](const std::shared_ptr<ui::Image>& image, bool main) {
    int found = 0;
    for (int y = 2; y < 254; ++y) {
      if (y > 95 && y < 150) continue;
      for (int x = 2; x < 254; ++x) found += (main ? isMainRoad : isStreet)(image->pixelAt(x, y));
    }
    return found;
  };
  struct Case {
    const char* what;
    ui::MapTileKey key;
    bool streets, mainRoads;
  } cases[] = {
      {"London at zoom 15", {15, 16375, 10895}, true, true},
      {"London at zoom 13", {13, 4093, 2723}, false, true},
      {"London at zoom 11", {11, 1023, 680}, false, false},
      {"the Atlantic at zoom 15", {15, 12000, 11000}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = tile(c.key);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(count(image, false) > 2000, c.streets) << count(image, false);
    EXPECT_EQ(count(image, true) > 200, c.mainRoads) << count(image, true);
  }

  // Along the edge between two neighbouring tiles, each side shows what the other does.
  for (bool eastward : {true, false}) {
    SCOPED_TRACE(eastward ? "east" : "south");
    const ui::MapTileKey first{15, 16375, 10895};
    const ui::MapTileKey second{15, first.x + (eastward ? 1 : 0), first.y + (eastward ? 0 : 1)};
    auto a = tile(first), b = tile(second);
    ASSERT_TRUE(a && b);
    int roads = 0, matching = 0;
    for (int along = 0; along < 256; ++along) {
      uint32_t before = eastward ? a->pixelAt(255, along) : a->pixelAt(along, 255);
      uint32_t after = eastward ? b->pixelAt(0, along) : b->pixelAt(along, 0);
      int difference = 0;
      for (int shift : {0, 8, 16}) {
        difference = std::max(difference, std::abs(static_cast<int>((before >> shift) & 0xff) -
                                                   static_cast<int>((after >> shift) & 0xff)));
      }
      matching += difference <= 12;
      roads += isStreet(before) || isMainRoad(before) || (before & 0xff) > 215;
    }
    EXPECT_GE(matching, 240) << "the edges match";
    EXPECT_GE(roads, 5) << "streets cross the edge";
  }
}

}  // namespace
