// The stand-in map tile service, asked through the HTTP client as the map's tile loader asks it.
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

}  // namespace
