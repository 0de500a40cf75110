#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ui {

// One tile of the web-Mercator tile pyramid: at zoom z the world is 2^z x 2^z tiles, x counting
// eastwards from longitude -180 and y southwards from the northern edge of the projected world.
// A plain value; any thread.
//
//   MapTileKey tile{14, 8186, 5448};
//   MapTileKey above = tile.parent();   // {13, 4093, 2724}
struct MapTileKey {
  // The deepest zoom any key may have (tile numbers stay within 32 bits).
  static constexpr int kMaxZoom = 30;

  int z = 0;
  int x = 0;
  int y = 0;

  friend bool operator==(const MapTileKey&, const MapTileKey&) = default;

  // Tiles per side at this zoom.
  int64_t tilesPerSide() const { return int64_t{1} << z; }
  // Whether z, x and y name a tile of the pyramid.
  bool isValid() const {
    return z >= 0 && z <= kMaxZoom && x >= 0 && y >= 0 && x < tilesPerSide() && y < tilesPerSide();
  }
  // The tile one level up that contains this one; the key itself at zoom 0.
  MapTileKey parent() const { return z > 0 ? MapTileKey{z - 1, x / 2, y / 2} : *this; }
  // The tile `levels` up that contains this one (clamped at zoom 0).
  MapTileKey ancestor(int levels) const {
    int up = levels < z ? levels : z;
    return up > 0 ? MapTileKey{z - up, x >> up, y >> up} : *this;
  }
  // One of the four tiles one level down: `index` 0 north-west, 1 north-east, 2 south-west,
  // 3 south-east.
  MapTileKey child(int index) const { return {z + 1, x * 2 + (index & 1), y * 2 + (index >> 1)}; }
  // "z/x/y".
  std::string text() const {
    return std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
  }
};

struct MapTileKeyHash {
  size_t operator()(const MapTileKey& key) const {
    uint64_t packed = (static_cast<uint64_t>(key.z) << 58) ^
                      (static_cast<uint64_t>(static_cast<uint32_t>(key.x)) << 29) ^
                      static_cast<uint64_t>(static_cast<uint32_t>(key.y));
    return std::hash<uint64_t>{}(packed);
  }
};

}  // namespace ui
