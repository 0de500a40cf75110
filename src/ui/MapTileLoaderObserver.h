#pragma once

#include "ui/MapTileKey.h"

namespace ui {

// Hears what a MapTileLoader has done for the tiles it was asked for, on the main loop. Both
// methods are optional.
class MapTileLoaderObserver {
 public:
  virtual ~MapTileLoaderObserver() = default;
  // `key`'s tile is in the loader's memory now.
  virtual void mapTileLoaderDidLoadTile(const MapTileKey& key) { (void)key; }
  // The loader went offline or came back (MapTileLoader::isOffline).
  virtual void mapTileLoaderDidChangeStatus() {}
};

}  // namespace ui
