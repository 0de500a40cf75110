#pragma once

#include <cairo.h>

#include "ui/MapTileKey.h"

namespace standin {

// Made-up streets for the stand-in's map tiles, so that a map of a town looks like a street map:
// a lattice of streets across all land, slightly irregular, some of them broken off, every eighth
// one a main road, and a park here and there. The streets are fixed on the globe: they continue
// from one tile into the next and lie at the same places at every zoom; how many show and how
// wide they are follows the zoom (main roads from zoom 12, side streets and parks from zoom 14).
// Any thread (it draws only into the context it is given).
//
//   StandinStreets::draw(cr, {15, 16375, 10895});   // into a 256 x 256 pixel tile
class StandinStreets {
 public:
  // Side streets per main road.
  static constexpr int kStreetsPerMainRoad = 8;
  // The lattice: the world is this many side-street spacings across.
  static constexpr double kStreetsAcrossTheWorld = 262144;  // 2^18
  // Where street 0 lies from the world's edge, in spacings.
  static constexpr double kOffset = 0.37;

  // Draws the streets of tile `key` over (0, 0, 256, 256) of `cr`.
  static void draw(cairo_t* cr, const ui::MapTileKey& key);
  // Where street `index` (counted east from longitude -180, or south from the top of the world)
  // lies, in side-street spacings from that edge.
  static double position(int64_t index, bool eastward);
  // Whether street `index` runs through cell `across` of the streets crossing it.
  static bool runsThrough(int64_t index, int64_t across, bool eastward);
  static bool isMainRoad(int64_t index) { return index % kStreetsPerMainRoad == 0; }
};

}  // namespace standin
