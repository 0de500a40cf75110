// Costs of the street map's tiles: a frame of a map panning with its tiles in memory at scale 2
// (target: under 4 ms), the time from a map opening until its first tile (and all tiles in view)
// are drawn from a warm disk cache (target: the first within 100 ms), and the bytes the tile
// caches hold after long panning (bounded by their capacities whatever the panning).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/RunLoop.h"
#include "support/SolidPng.h"
#include "support/TempDir.h"
#include "ui/ImageContext.h"
#include "ui/MapBaseLayer.h"
#include "ui/MapTileDiskCache.h"
#include "ui/MapTileGrid.h"
#include "ui/MapTileLayer.h"
#include "ui/MapTileLoader.h"
#include "ui/MapView.h"
#include "ui/PangoTextMeasurer.h"
#include "ui/TextMeasurer.h"
#include "ui/Window.h"

namespace {

// Nothing listens here: a tile that is not in the caches is never downloaded.
constexpr const char* kNowhere = "https://127.0.0.1:9/{z}/{x}/{y}.png";
constexpr double kLatitude = 51.5074;
constexpr double kLongitude = -0.088;
const ui::CoordinateSpan kSpan{0.015, 0.015};

// A tile picture of one colour, drawn with a little detail so that it encodes as a real tile does.
std::shared_ptr<ui::Image> tilePicture(const ui::MapTileKey& key) {
  ui::ImageContext context({256, 256}, true, 1);
  cairo_t* cr = context.cairo();
  cairo_set_source_rgb(cr, (key.x % 7) / 7.0, (key.y % 5) / 5.0, 0.8);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 3);
  for (int i = 0; i < 8; ++i) {
    cairo_move_to(cr, 0, 32 * i + (key.x % 32));
    cairo_line_to(cr, 256, 32 * i + 16);
  }
  cairo_stroke(cr);
  return context.takeImage();
}

struct TileMap {
  explicit TileMap(const std::filesystem::path& disk) {
    ui::TextMeasurer::setCurrent(std::make_shared<ui::PangoTextMeasurer>());
    ui::MapTileLoader::Configuration configuration;
    configuration.source = *ui::MapTileSource::withTemplate(kNowhere);
    configuration.diskDirectory = disk;
    configuration.client = client;
    loader = ui::MapTileLoader::create(configuration);
    map->setBaseLayer(ui::MapBaseLayer::load(disk / "no-picture.jpg"));
    window->addSubview(map);
    map->setTileLoader(loader);
  }
  ~TileMap() {
    map->removeFromSuperview();
    platform::RunLoop::main().runPending();
  }
  // The tiles the map shows around `longitude` and their ring, at the zoom it draws.
  std::vector<ui::MapTileKey> tilesAround(double longitude) {
    map->setRegion({{kLatitude, longitude}, kSpan});
    map->updateTiles();
    return map->tileLayer()->wanted();
  }

  std::shared_ptr<platform::HttpClient> client = platform::HttpClient::create({});
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Window::kScreenSize, 2);
  std::shared_ptr<ui::MapView> map = std::make_shared<ui::MapView>(ui::Rect(0, 64, 320, 504));
  std::shared_ptr<ui::MapTileLoader> loader;
};

// One frame of a pan: the map moves by a few points, asks for its tiles and is drawn.
void BM_PanFrameWithTilesInMemoryAtScale2(benchmark::State& state) {
  testsupport::TempDir dir;
  TileMap screen(dir / "tiles");
  // Every tile of the pan's path is in memory.
  const double path = 0.05;
  for (double longitude = kLongitude; longitude <= kLongitude + path; longitude += 0.005) {
    for (const auto& key : screen.tilesAround(longitude)) {
      if (!screen.loader->memoryCache().contains(key)) {
        screen.loader->memoryCache().insert(key, tilePicture(key));
      }
    }
  }
  ui::ImageContext context(screen.window->bounds().size, true, 2);
  double step = 0;
  for (auto _ : state) {
    step = std::fmod(step + 0.0002, path);
    screen.map->setRegion({{kLatitude, kLongitude + step}, kSpan});
    screen.map->updateTiles();
    screen.window->drawWindow(context.cairo());
    cairo_surface_flush(cairo_get_target(context.cairo()));
  }
  state.counters["loading"] = static_cast<double>(screen.loader->loadingCount());
}
BENCHMARK(BM_PanFrameWithTilesInMemoryAtScale2)->Unit(benchmark::kMillisecond);

// A map opening on a region whose tiles are all on disk (read lately, so in the page cache):
// the time until its first tile is drawn (state.range(0) == 0) or until every tile in view is.
void BM_MapOpeningFromAWarmDiskCache(benchmark::State& state) {
  testsupport::TempDir dir;
  const bool all = state.range(0) != 0;
  std::vector<ui::MapTileKey> keys;
  {
    TileMap probe(dir / "tiles");
    keys = probe.tilesAround(kLongitude);
  }
  ui::MapTileDiskCache disk(dir / "tiles", 200 << 20);
  const std::string base = "https://127.0.0.1:9/";
  for (const auto& key : keys) {
    disk.write(base + key.text() + ".png", {testsupport::pngBytes(tilePicture(key)->surface()),
                                            platform::nowMillis() + 86400000LL, "", ""});
  }
  ui::ImageContext context(ui::Window::kScreenSize, true, 2);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    TileMap screen(dir / "tiles");
    screen.map->setRegion({{kLatitude, kLongitude}, kSpan});
    auto shown = [&] {
      auto& tiles = *screen.map->tileLayer();
      if (all) {
        return tiles.isComplete(screen.map->visibleMapRect(), screen.map->bounds().size, 2);
      }
      for (const auto& key : tiles.wanted()) {
        if (screen.loader->memoryCache().contains(key)) return true;
      }
      return false;
    };
    platform::RunLoop::main().runUntil(shown, 10);
    screen.window->drawWindow(context.cairo());
    cairo_surface_flush(cairo_get_target(context.cairo()));
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_MapOpeningFromAWarmDiskCache)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"allInView"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Long panning across many tiles: the decoded tiles held stay within the memory cache's
// capacity, and the disk within its own. Reports the bytes held (in MiB) and the capacities.
void BM_TileCacheBytesAfterLongPanning(benchmark::State& state) {
  testsupport::TempDir dir;
  TileMap screen(dir / "tiles");
  double longitude = kLongitude;
  size_t most = 0;
  for (auto _ : state) {
    longitude += 0.01;
    for (const auto& key : screen.tilesAround(longitude)) {
      if (!screen.loader->memoryCache().contains(key)) {
        screen.loader->memoryCache().insert(key, tilePicture(key));
      }
    }
    most = std::max(most, screen.loader->memoryCache().totalBytes());
  }
  state.counters["memoryMiB"] = static_cast<double>(most) / (1 << 20);
  state.counters["memoryCapacityMiB"] =
      static_cast<double>(screen.loader->memoryCache().capacityBytes()) / (1 << 20);
  state.counters["tilesSeen"] = static_cast<double>(state.iterations());
}
BENCHMARK(BM_TileCacheBytesAfterLongPanning)->Iterations(2000)->Unit(benchmark::kMillisecond);

}  // namespace
