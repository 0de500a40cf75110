#pragma once

#include <cstdint>
#include <vector>

#include "ui/MapTileKey.h"
#include "ui/MapTypes.h"

namespace ui {

// The arithmetic that ties the Mercator plane (MapProjection's map units) to the tile pyramid: at
// zoom level z the world is 2^z tiles of kTilePoints points a side, so a map shown at a whole
// level draws each tile pixel on one point (or, at scale 2, each pixel of the next level's tiles
// on one device pixel). Columns count tiles east from longitude -180 without wrapping, so that
// the copies of the world east and west of it have columns of their own. Any thread.
//
//   int z = MapTileGrid::tileZoom(map.unitsPerPoint(), 2, source.maxZoom());
//   for (const MapTileKey& key : MapTileGrid::tilesToLoad(map.visibleMapRect(), z, 1)) ...
class MapTileGrid {
 public:
  // A tile's side in points at its own zoom level.
  static constexpr double kTilePoints = 256;
  // The deepest level a map is shown at.
  static constexpr int kMaxLevel = 20;

  // The tiles of level z that a rect touches, as column and row ranges (inclusive); rows stay
  // inside the world, columns do not wrap.
  struct Span {
    int z = 0;
    int64_t minColumn = 0;
    int64_t maxColumn = -1;
    int64_t minRow = 0;
    int64_t maxRow = -1;
    bool isEmpty() const { return maxColumn < minColumn || maxRow < minRow; }
  };

  // Map units per point of a map shown at `level`.
  static double unitsPerPointAtLevel(int level);
  // The level of a map showing `unitsPerPoint` (fractional between whole levels).
  static double levelForUnitsPerPoint(double unitsPerPoint);
  // The most detailed whole level whose scale shows at least as much as `unitsPerPoint`
  // (so that a region needing that scale still fits), from 0 to kMaxLevel.
  static int levelShowingAtLeast(double unitsPerPoint);
  // The zoom whose tiles suit a map of `unitsPerPoint` drawn at `scale` device pixels per point:
  // the least detailed level whose pixels are at most a fifth larger than a device pixel (at a
  // whole level, pixel for pixel), at most `maxZoom`.
  static int tileZoom(double unitsPerPoint, double scale, int maxZoom);

  // The tiles of level z under `rect`, widened by `ring` tiles on every side.
  static Span covering(const MapRect& rect, int z, int ring);
  // The map rect of the tile at (column, row) of level z.
  static MapRect rectForTile(int z, int64_t column, int64_t row);
  // The tile at (column, row) of level z, its column wrapped into the world.
  static MapTileKey keyAt(int z, int64_t column, int64_t row);

  // The distinct tiles of level z to load for a map showing `visible`: those in view, from the
  // middle outwards, then those of `ring` tiles around them. At most kMaxTiles.
  static std::vector<MapTileKey> tilesToLoad(const MapRect& visible, int z, int ring);
  static constexpr size_t kMaxTiles = 256;
};

}  // namespace ui
