// The street map under a MapView: the tiles it asks for, where it draws them, what stands in for
// tiles still loading, the offline line and the credit line.
#include <atomic>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "support/Latch.h"
#include "support/TempDir.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/HeadlessHost.h"
#include "ui/Label.h"
#include "ui/MapBaseLayer.h"
#include "ui/MapTileLayer.h"
#include "ui/MapTileTestSupport.h"
#include "ui/MapView.h"
#include "ui/PointAnnotation.h"
#include "ui/UrlOpener.h"
#include "ui/Window.h"

namespace ui {
namespace {

using maptiletest::TileServer;
using platform::RunLoop;
using testsupport::ScriptedReply;

constexpr double kPi = 3.14159265358979323846;

// The tile of level z holding a place, by the web-Mercator formulas.
MapTileKey tileAt(Coordinate place, int z) {
  const double n = std::ldexp(1.0, z);
  const double latitude = place.latitude * kPi / 180;
  const double x = (place.longitude + 180) / 360 * n;
  const double y = (1 - std::asinh(std::tan(latitude)) / kPi) / 2 * n;
  return {z, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))};
}

// How far inside its tile a place lies, in tile sides (0..1) from the west / north edge.
double insideTile(Coordinate place, int z, bool east) {
  const double n = std::ldexp(1.0, z);
  const double latitude = place.latitude * kPi / 180;
  double at =
      east ? (place.longitude + 180) / 360 * n : (1 - std::asinh(std::tan(latitude)) / kPi) / 2 * n;
  return at - std::floor(at);
}

// The world picture without its picture is all sea: clearly blue.
bool isSea(uint32_t pixel) {
  uint32_t red = (pixel >> 16) & 0xff, blue = pixel & 0xff;
  return blue > red + 30;
}

class Delegate : public MapViewDelegate {
 public:
  void mapViewDidFailToOpenURL(MapView&, const std::string& url) override { failed.push_back(url); }
  std::vector<std::string> failed;
};

class MapViewTilesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tiles.started);
    client = platform::HttpClient::create({"", nullptr});
    map->setBaseLayer(MapBaseLayer::load(dir / "no-picture.jpg"));  // the sea only
    map->setDelegate(delegate);
    window->addSubview(map);
    Application::shared().setUrlOpener(opener);
  }
  void TearDown() override {
    Application::shared().setUrlOpener(nullptr);
    gate.open();
    map->removeFromSuperview();
    loader.reset();
    map.reset();
    client.reset();
  }

  void useTiles(MapTileLoader::Configuration configuration) {
    loader = MapTileLoader::create(std::move(configuration));
    map->setTileLoader(loader);
  }
  void useTiles() { useTiles(maptiletest::loaderConfiguration(tiles, dir / "tiles", client)); }
  // Shows `region` and waits until every tile in view is there.
  bool showAllTiles(const CoordinateRegion& region) {
    map->setRegion(region);
    return RunLoop::main().runUntil([&] { return complete(); }, 30);
  }
  bool complete() {
    return map->tileLayer()->isComplete(map->visibleMapRect(), map->bounds().size, window->scale());
  }
  // The colour drawn at a point of the map (in its own points).
  uint32_t pixelAt(const std::shared_ptr<Image>& picture, Point inMap) {
    Point at = map->convertPointToWindow(inMap);
    return picture->pixelAt(static_cast<int>(std::floor(at.x * window->scale())),
                            static_cast<int>(std::floor(at.y * window->scale())));
  }
  int tileZoom() {
    return map->tileLayer()->tileZoom(map->visibleMapRect(), map->bounds().size, window->scale());
  }

  testsupport::Latch gate;  // outlives the server: handlers may wait on it
  TileServer tiles;
  testsupport::TempDir dir;
  std::shared_ptr<platform::HttpClient> client;
  std::shared_ptr<MapTileLoader> loader;
  std::shared_ptr<Window> window = std::make_shared<Window>();
  HeadlessHost host{window};
  std::shared_ptr<MapView> map = std::make_shared<MapView>(Rect(0, 64, 320, 460));
  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
  std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
};

// The tiles asked for are those in view, at the zoom whose pixels match the device's (the next
// level at scale 2), then one ring around them; the map shows whole levels, so the region's
// numbers give the tiles.
TEST_F(MapViewTilesTest, TheTilesAskedForARegionFollowItsZoomAndTheScale) {
  struct Case {
    const char* what;
    CoordinateRegion region;
    Size size;
    double scale;
    int z;
    int64_t minColumn, maxColumn, minRow, maxRow;  // in view
    size_t withRing;
  } cases[] = {
      {"a town at scale 2",
       {{51.5074, -0.088}, {0.015, 0.015}},
       {320, 460},
       2,
       15,
       16374,
       16377,
       10894,
       10897,
       36},
      {"a town at scale 1",
       {{51.5074, -0.088}, {0.015, 0.015}},
       {320, 460},
       1,
       14,
       8187,
       8188,
       5447,
       5448,
       16},
      {"a town on a place card",
       {{51.5074, -0.088}, {0.015, 0.015}},
       {301, 180},
       2,
       14,
       8186,
       8189,
       5447,
       5448,
       24},
      {"a country", {{48, 10}, {10, 10}}, {320, 460}, 2, 6, 32, 35, 20, 24, 42},
      {"a city in the south",
       {{-33.8688, 151.2093}, {0.2, 0.2}},
       {320, 460},
       2,
       12,
       3767,
       3769,
       2456,
       2459,
       30},
      {"the world at scale 1", {{0, 0}, {180, 360}}, {320, 460}, 1, 1, 0, 1, 0, 1, 4},
      {"the world at scale 2", {{0, 0}, {180, 360}}, {320, 460}, 2, 2, 0, 3, 0, 3, 16},
      {"deeper than the tiles go",
       {{51.5074, -0.088}, {0.0001, 0.0001}},
       {320, 460},
       2,
       19,
       262015,
       262016,
       174338,
       174339,
       16},
  };
  useTiles(maptiletest::loaderConfiguration(tiles, dir / "tiles", client));
  tiles.setReply([this](const MapTileKey&, const testsupport::RecordedRequest&) {
    gate.wait();
    return std::optional<ScriptedReply>();
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    window->setScale(c.scale);
    map->setFrame(Rect(0, 64, c.size.width, c.size.height));
    map->setRegion(c.region);
    map->updateTiles();
    const std::vector<MapTileKey>& wanted = map->tileLayer()->wanted();
    ASSERT_EQ(wanted.size(), c.withRing);
    const size_t inView =
        static_cast<size_t>((c.maxColumn - c.minColumn + 1) * (c.maxRow - c.minRow + 1));
    std::set<std::string> first, expected;
    for (size_t i = 0; i < inView; ++i) first.insert(wanted[i].text());
    for (int64_t x = c.minColumn; x <= c.maxColumn; ++x) {
      for (int64_t y = c.minRow; y <= c.maxRow; ++y) {
        expected.insert(MapTileKey{c.z, static_cast<int>(x), static_cast<int>(y)}.text());
      }
    }
    EXPECT_EQ(first, expected) << "the tiles in view come first";
    for (const auto& key : wanted) {
      EXPECT_EQ(key.z, c.z);
      EXPECT_TRUE(key.isValid()) << key.text();
    }
  }
}

// A picture of the map on test tiles, whose colours encode their z/x/y: under each pin, and all
// over the view, the colour is that of the tile holding the place.
TEST_F(MapViewTilesTest, EachTileIsDrawnAtItsPlaceUnderThePins) {
  useTiles();
  std::vector<Coordinate> places = {
      {51.5081, -0.0950}, {51.5155, -0.0922}, {51.5033, -0.1096}, {51.5194, -0.1070}};
  for (const auto& place : places) {
    auto pin = std::make_shared<PointAnnotation>();
    pin->setCoordinate(place);
    map->addAnnotation(pin);
  }
  ASSERT_TRUE(showAllTiles({{51.5114, -0.1014}, {0.015, 0.015}}));
  const int z = tileZoom();
  EXPECT_EQ(z, 15);
  auto picture = window->snapshot();
  const double devicePixel = 1 / window->scale();
  int checked = 0;
  auto check = [&](Point inMap) {
    Coordinate place = map->convertPointToCoordinate(inMap);
    // A point on a tile's edge may show either tile.
    for (bool east : {true, false}) {
      double inside = insideTile(place, z, east);
      double side = 256 / window->scale();  // tile side in points at this zoom
      if (std::min(inside, 1 - inside) * side < 2 * devicePixel) return;
    }
    MapTileKey key = tileAt(place, z);
    EXPECT_EQ(pixelAt(picture, inMap), maptiletest::colourOf(key))
        << "at " << inMap.x << "," << inMap.y << " tile " << key.text();
    ++checked;
  };
  for (const auto& place : places) {
    Point tip = map->convertCoordinateToPoint(place);
    check({tip.x, tip.y + 2});  // just below the pin's tip
  }
  // Elsewhere, away from the pins, the credit line and the scale in the lower left corner.
  auto covered = [&](Point inMap) {
    for (const auto& view : map->subviews()) {
      if (!view->isHidden() && view->frame().contains(inMap)) return true;
    }
    return inMap.x < 110 && inMap.y > 420;
  };
  for (double x = 5; x < 320; x += 21) {
    for (double y = 5; y < 460; y += 23) {
      if (!covered({x, y})) check({x, y});
    }
  }
  EXPECT_GT(checked, 200);
}

// While a tile loads its parent shows in its place, scaled up, or those of its children that are
// loaded; where there is neither, the world picture shows.
TEST_F(MapViewTilesTest, ParentsAndChildrenStandInForTilesStillLoading) {
  tiles.setReply([this](const MapTileKey&, const testsupport::RecordedRequest&) {
    gate.wait();
    return std::optional<ScriptedReply>();
  });
  useTiles();
  map->setRegion({{51.5074, -0.088}, {0.015, 0.015}});
  map->updateTiles();
  const int z = tileZoom();
  const Point middle{160, 230};
  const MapTileKey tile = tileAt(map->convertPointToCoordinate(middle), z);
  const uint32_t before = pixelAt(window->snapshot(), middle);
  // A script waiting for shown content waits for these tiles.
  EXPECT_TRUE(map->isLoadingContent());
  EXPECT_TRUE(host.isLoadingContent());
  auto png = [](const MapTileKey& key) {
    std::string bytes = standin::TilePainter::testTile(key);
    return Image::withData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  };

  // As a loader brings a tile: into its memory, and the map told.
  auto arrive = [&](const MapTileKey& key) {
    loader->memoryCache().insert(key, png(key));
    map->tileLayer()->mapTileLoaderDidLoadTile(key);
  };

  // Two levels up: the grandparent covers the tile.
  arrive(tile.ancestor(2));
  EXPECT_EQ(pixelAt(window->snapshot(), middle), maptiletest::colourOf(tile.ancestor(2)));

  // Children over the parent: each quarter its child's colour.
  for (int i = 0; i < 4; ++i) arrive(tile.child(i));
  auto picture = window->snapshot();
  for (int i = 0; i < 4; ++i) {
    MapTileKey child = tile.child(i);
    // The middle of the child's quarter, found through the place at its middle.
    double n = std::ldexp(1.0, child.z);
    double longitude = (child.x + 0.5) / n * 360 - 180;
    double latitude = std::atan(std::sinh(kPi * (1 - 2 * (child.y + 0.5) / n))) * 180 / kPi;
    Point at = map->convertCoordinateToPoint({latitude, longitude});
    EXPECT_EQ(pixelAt(picture, at), maptiletest::colourOf(child)) << child.text();
  }
  EXPECT_TRUE(isSea(before)) << "with no tile at all the world picture showed: " << std::hex
                             << before;
}

// Without a tile service the world picture shows as before, with one line saying the street
// map is offline; it goes when the tiles come.
TEST_F(MapViewTilesTest, OfflineTheWorldPictureShowsWithOneLineSayingSo) {
  std::atomic<bool> down{true};
  tiles.setReply([&](const MapTileKey&, const testsupport::RecordedRequest&) {
    std::optional<ScriptedReply> reply;
    if (down.load()) {
      reply.emplace();
      reply->status = 503;
    }
    return reply;
  });
  auto configuration = maptiletest::loaderConfiguration(tiles, dir / "tiles", client);
  configuration.retrySeconds = 0.1;
  useTiles(configuration);
  ASSERT_NE(map->offlineLabel(), nullptr);
  EXPECT_TRUE(map->offlineLabel()->isHidden());
  map->setRegion({{51.5074, -0.088}, {0.015, 0.015}});
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !map->offlineLabel()->isHidden(); }, 30));
  window->layoutIfNeeded();
  EXPECT_EQ(map->offlineLabel()->text(), MapView::kDefaultOfflineText);
  EXPECT_EQ(map->offlineLabel()->superview(), map);
  Rect line = map->offlineLabel()->frame();
  EXPECT_LT(line.maxY(), 40) << "at the top";
  EXPECT_NEAR(line.midX(), 160, 1);
  uint32_t world = pixelAt(window->snapshot(), {160, 230});
  EXPECT_TRUE(isSea(world)) << "the world picture: " << std::hex << world;
  EXPECT_FALSE(map->isLoadingContent()) << "offline, no tile is on its way";

  down = false;
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return complete(); }, 30));
  EXPECT_TRUE(map->offlineLabel()->isHidden());
  EXPECT_FALSE(map->isLoadingContent());
  const MapTileKey tile = tileAt(map->convertPointToCoordinate({160, 230}), tileZoom());
  EXPECT_EQ(pixelAt(window->snapshot(), {160, 230}), maptiletest::colourOf(tile));
}

TEST_F(MapViewTilesTest, TheCreditLineShowsInTheCornerAndATapOpensItsPage) {
  EXPECT_EQ(map->attributionButton(), nullptr) << "no tiles, no credit";
  useTiles();
  ASSERT_TRUE(showAllTiles({{51.5074, -0.088}, {0.015, 0.015}}));
  auto credit = map->attributionButton();
  ASSERT_NE(credit, nullptr);
  window->layoutIfNeeded();
  EXPECT_EQ(credit->currentTitle(), "\u00a9 OpenStreetMap contributors");
  EXPECT_EQ(credit->superview(), map);
  Rect frame = credit->frame();
  EXPECT_GT(frame.width(), 60);
  EXPECT_NEAR(frame.maxX(), 317, 1) << "in the lower right corner";
  EXPECT_NEAR(frame.maxY(), 457, 1);
  // Drawn over the tiles: its pale plate, not a tile's colour.
  uint32_t plate = pixelAt(window->snapshot(), {frame.minX() + 2, frame.midY()});
  EXPECT_GT((plate >> 16) & 0xff, 0xd0u);
  EXPECT_GT(plate & 0xff, 0xd0u);

  host.tap(credit->convertPointToWindow({frame.width() / 2, frame.height() / 2}));
  EXPECT_EQ(opener->opened, (std::vector<std::string>{"https://www.openstreetmap.org/copyright"}));
  platform::RunLoop::main().runPending();
  EXPECT_TRUE(delegate->failed.empty());

  // The opener cannot start, or no program takes the link: the delegate hears it once the
  // desktop has answered.
  for (bool starts : {false, true}) {
    SCOPED_TRACE(starts ? "no program takes it" : "the opener cannot start");
    delegate->failed.clear();
    opener->succeed = starts;
    opener->opens = false;
    host.tap(credit->convertPointToWindow({frame.width() / 2, frame.height() / 2}));
    EXPECT_TRUE(delegate->failed.empty()) << "never within the tap";
    platform::RunLoop::main().runPending();
    EXPECT_EQ(delegate->failed,
              (std::vector<std::string>{"https://www.openstreetmap.org/copyright"}));
  }
}

TEST_F(MapViewTilesTest, APanCancelsTheTilesThatLeftTheView) {
  tiles.setReply([this](const MapTileKey&, const testsupport::RecordedRequest&) {
    gate.wait();
    return std::optional<ScriptedReply>();
  });
  auto configuration = maptiletest::loaderConfiguration(tiles, dir / "tiles", client);
  configuration.maxConcurrentDownloads = 2;
  useTiles(configuration);
  map->setRegion({{51.5074, -0.088}, {0.015, 0.015}});
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return loader->downloadCount() == 2; }, 30));
  std::vector<MapTileKey> before = map->tileLayer()->wanted();

  // Dragged far east: nothing wanted before is still wanted, and nothing of it still loads.
  for (int i = 0; i < 6; ++i) host.drag({300, 300}, {20, 300});
  RunLoop::main().runPending();
  std::vector<MapTileKey> after = map->tileLayer()->wanted();
  ASSERT_FALSE(after.empty());
  for (const auto& key : before) {
    EXPECT_EQ(std::find(after.begin(), after.end(), key), after.end()) << key.text();
    EXPECT_FALSE(loader->isLoading(key)) << key.text();
  }
  EXPECT_TRUE(loader->isLoading(after[0]));

  // A map taken off the screen wants nothing.
  map->removeFromSuperview();
  EXPECT_TRUE(map->tileLayer()->wanted().empty());
  EXPECT_EQ(loader->loadingCount(), 0u);
}

}  // namespace
}  // namespace ui
