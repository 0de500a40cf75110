#pragma once

#include <memory>
#include <string>

#include "platform/Error.h"
#include "ui/MapTileLoader.h"
#include "ui/MapTileSource.h"

// The application's street map: where its tiles come from and how they are asked for. The tile
// service is the setting ZUB_MAP_TILES (a URL template with {z}, {x} and {y}), OpenStreetMap's
// public tile service when it is unset; every download names Zub and its version, and the tiles
// are kept in "MapTiles" in the caches directory (under ZUB_HOME when set). Any thread.
//
//   auto tiles = ZubMapTiles::makeLoader();   // nullptr when the setting cannot be used
//   mapView->setTileLoader(tiles);
class ZubMapTiles {
 public:
  static constexpr const char* kSetting = "ZUB_MAP_TILES";
  static constexpr const char* kCacheFolder = "MapTiles";

  // The tile service that `setting` (a value of ZUB_MAP_TILES, or null when unset) names:
  // OpenStreetMap's for null or empty, else the template's (its error when it is not one).
  static platform::Result<ui::MapTileSource> sourceForSetting(const char* setting);
  // The User-Agent of tile downloads: "Zub/" and the version, and where Zub runs.
  static std::string userAgent();
  // A loader for the tile service that ZUB_MAP_TILES names now; nullptr when the setting cannot
  // be used (zub checks it at start, so that happens only when it changed since).
  static std::shared_ptr<ui::MapTileLoader> makeLoader();
};
