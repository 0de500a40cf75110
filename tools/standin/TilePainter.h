#pragma once

#include <cstdint>
#include <string>

#include "ui/MapTileKey.h"

namespace standin {

// The pictures of the stand-in tile service, as PNG files of 256 x 256 pixels: stand-in street
// map tiles (the world picture's colours for the tile's part of the world, made-up streets on its
// land from zoom 12 (StandinStreets), its edges faintly drawn, and "stand-in map" with the tile's
// z/x/y written across it, so that nobody takes them for a real map), and test tiles of one colour
// that encodes z/x/y, so that a picture of a map shows which tile lies where. Any thread.
//
//   std::string png = TilePainter::standinTile({14, 8186, 5448});
//   uint32_t colour = TilePainter::testColour({14, 8186, 5448});   // 0xff70fa48
class TilePainter {
 public:
  static constexpr int kTilePixels = 256;

  static std::string standinTile(const ui::MapTileKey& key);
  static std::string testTile(const ui::MapTileKey& key);
  // A test tile's colour as 0xAARRGGBB: opaque, red 8 * z (mod 256), green x (mod 256),
  // blue y (mod 256).
  static uint32_t testColour(const ui::MapTileKey& key);
};

}  // namespace standin
