/*
 * Checks how a setting string becomes a tile source, and how a loader built from the environment
 * fetches one tile. The first test only feeds strings to sourceForSetting and reads the result or
 * the refusal. The second points the setting at a local TileServer, builds the loader, wants a
 * single key and runs the main run loop until the tile is in memory. It then reads what the server
 * was asked and looks for the tile in the disk cache.
 */
#include "app/map/ZubMapTiles.h"

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/metrics/ZubMetricsManager.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "support/ScopedEnvironment.h"
#include "ui/MapTileTestSupport.h"

namespace {

using maptiletest::TileServer;

// Ignores both callbacks, since the test polls the memory cache instead of waiting to be told.
class Observer : public ui::MapTileLoaderObserver {
 public:
  void mapTileLoaderDidLoadTile(const ui::MapTileKey&) override {}
  void mapTileLoaderDidChangeStatus() override {}
};

TEST(ZubMapTiles, TheSettingNamesTheTileServiceAndOpenStreetMapIsTheDefault) {
  struct Case {
    const char* setting;
    const char* urlTemplate;  // nullptr: refused
  } cases[] = {
      {nullptr, "https://tile.openstreetmap.org/{z}/{x}/{y}.png"},
      {"", "https://tile.openstreetmap.org/{z}/{x}/{y}.png"},
      {"https://tiles.example.org/{z}/{x}/{y}.png", "https://tiles.example.org/{z}/{x}/{y}.png"},
      {"http://127.0.0.1:8080/t/{z}/{x}/{y}.png", "http://127.0.0.1:8080/t/{z}/{x}/{y}.png"},
      {"http://tiles.example.org/{z}/{x}/{y}.png", nullptr},  // plain http leaves the machine
      {"https://tiles.example.org/{z}/{x}.png", nullptr},
      {"https://tiles.example.org/{z}/{x}/{y}/{z}.png", nullptr},
      {"file:///etc/{z}/{x}/{y}", nullptr},
      {"tiles", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    auto source = ZubMapTiles::sourceForSetting(c.setting);
    // A refused setting has no source to read, so the case ends at the refusal. Unset and empty
    // are not refusals: both give the default template.
    if (!c.urlTemplate) {
      EXPECT_FALSE(source);
      continue;
    }
    ASSERT_TRUE(source) << source.error().description;
    EXPECT_EQ(source->urlTemplate(), c.urlTemplate);
    EXPECT_EQ(source->attribution(), "\u00a9 OpenStreetMap contributors");
  }
}

// The application's loader fetches from the service ZUB_MAP_TILES names, says who asks (Zub and
// its version), and keeps the tiles in "MapTiles" under the caches directory.
TEST(ZubMapTiles, TheLoaderNamesZubAndItsVersionAndCachesUnderTheCachesDirectory) {
  TileServer tiles;
  ASSERT_TRUE(tiles.started);
  testsupport::ScopedEnvironment environment;
  // Set before makeLoader, which reads the setting on each call: the changed value further down
  // gives a different result.
  environment.set(ZubMapTiles::kSetting, tiles.urlTemplate());
  auto loader = ZubMapTiles::makeLoader();
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->diskCache()->directory(), platform::Paths::cachesDirectory() / "MapTiles");
  EXPECT_EQ(loader->configuration().diskCapacityBytes, 200u * 1024 * 1024);

  auto observer = std::make_shared<Observer>();
  const uint64_t client = loader->addClient(observer);
  const ui::MapTileKey key{13, 4093, 2724};
  loader->setWantedTiles(client, {key});
  // The ASSERT ends the test if the tile never arrives, because the request checks below index
  // into what the server received.
  ASSERT_TRUE(
      platform::RunLoop::main().runUntil([&] { return loader->memoryCache().contains(key); }, 30));
  auto requests = tiles.requestsFor(key);
  ASSERT_EQ(requests.size(), 1u);
  const std::string agent = requests[0].header("User-Agent").value_or("");
  // rfind with position 0 can match only at the start, so 0 means the agent begins with this
  // prefix. The trailing space makes the version match whole: for version 1.2, "Zub/1.2 x" passes
  // and "Zub/1.2.3 x" does not.
  EXPECT_EQ(agent.rfind("Zub/" + ZubMetricsManager::bundleVersion() + " ", 0), 0u) << agent;
  // The disk cache finds its file by the tile's full URL, not by the key alone.
  EXPECT_TRUE(
      std::filesystem::exists(loader->diskCache()->pathForKey(loader->source().urlForTile(key))));
  loader->removeClient(client);

  environment.set(ZubMapTiles::kSetting, "http://tiles.example.org/{z}/{x}/{y}.png");
  EXPECT_EQ(ZubMapTiles::makeLoader(), nullptr) << "a setting that cannot be used gives no tiles";
}

}  // namespace
