#include "ui/MapTileGrid.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "ui/MapProjection.h"

namespace ui {
namespace {

constexpr double kWorld = MapProjection::kWorldSize;
// Levels within this of a whole level count as that level (region arithmetic rounds a little).
constexpr double kLevelSlack = 1e-6;
// Tiles may be drawn this many levels larger than their pixels (2^0.25: a fifth) before the
// next level's tiles are used instead: between whole levels (a map filling its height with the
// world) the tiles stay few and barely softer.
constexpr double kMagnificationLevels = 0.25;

double tileUnits(int z) { return kWorld / std::ldexp(1.0, z); }

}  // namespace

double MapTileGrid::unitsPerPointAtLevel(int level) {
  return kWorld / (kTilePoints * std::ldexp(1.0, level));
}

double MapTileGrid::levelForUnitsPerPoint(double unitsPerPoint) {
  return std::log2(kWorld / (kTilePoints * unitsPerPoint));
}

int MapTileGrid::levelShowingAtLeast(double unitsPerPoint) {
  if (!(unitsPerPoint > 0) || !std::isfinite(unitsPerPoint)) return 0;
  double level = std::floor(levelForUnitsPerPoint(unitsPerPoint) + kLevelSlack);
  return static_cast<int>(std::clamp(level, 0.0, static_cast<double>(kMaxLevel)));
}

int MapTileGrid::tileZoom(double unitsPerPoint, double scale, int maxZoom) {
  if (!(unitsPerPoint > 0) || !std::isfinite(unitsPerPoint) || !(scale > 0)) return 0;
  double z = std::ceil(levelForUnitsPerPoint(unitsPerPoint / scale) - kMagnificationLevels);
  return static_cast<int>(std::clamp(z, 0.0, static_cast<double>(std::max(maxZoom, 0))));
}

MapTileGrid::Span MapTileGrid::covering(const MapRect& rect, int z, int ring) {
  Span span;
  span.z = z;
  if (rect.isEmpty() || !std::isfinite(rect.minX()) || !std::isfinite(rect.minY())) return span;
  const double units = tileUnits(z);
  const int64_t last = (int64_t{1} << z) - 1;
  // A rect ending exactly on a tile's edge does not touch the tile beyond it.
  auto first = [units](double at) { return static_cast<int64_t>(std::floor(at / units)); };
  auto lastTouched = [units](double at) { return static_cast<int64_t>(std::ceil(at / units)) - 1; };
  span.minColumn = first(rect.minX()) - ring;
  span.maxColumn = std::max(lastTouched(rect.maxX()), first(rect.minX())) + ring;
  span.minRow = std::max<int64_t>(0, first(rect.minY()) - ring);
  span.maxRow = std::min(last, std::max(lastTouched(rect.maxY()), first(rect.minY())) + ring);
  return span;
}

MapRect MapTileGrid::rectForTile(int z, int64_t column, int64_t row) {
  const double units = tileUnits(z);
  return MapRect{{static_cast<double>(column) * units, static_cast<double>(row) * units},
                 {units, units}};
}

MapTileKey MapTileGrid::keyAt(int z, int64_t column, int64_t row) {
  const int64_t side = int64_t{1} << z;
  int64_t x = column % side;
  if (x < 0) x += side;
  return MapTileKey{z, static_cast<int>(x), static_cast<int>(row)};
}

std::vector<MapTileKey> MapTileGrid::tilesToLoad(const MapRect& visible, int z, int ring) {
  std::vector<MapTileKey> keys;
  Span inView = covering(visible, z, 0);
  if (inView.isEmpty()) return keys;
  Span around = covering(visible, z, std::max(ring, 0));
  struct Candidate {
    MapTileKey key;
    bool ring;
    double distance;
  };
  std::vector<Candidate> candidates;
  const double units = tileUnits(z);
  const double midX = visible.midX() / units - 0.5, midY = visible.midY() / units - 0.5;
  // Very wide spans (a world repeated many times) are cut: tiles repeat anyway.
  const int64_t columns = std::min<int64_t>(around.maxColumn - around.minColumn + 1, 64);
  for (int64_t row = around.minRow; row <= around.maxRow; ++row) {
    for (int64_t column = around.minColumn; column < around.minColumn + columns; ++column) {
      bool outside = row < inView.minRow || row > inView.maxRow || column < inView.minColumn ||
                     column > inView.maxColumn;
      double dx = static_cast<double>(column) - midX, dy = static_cast<double>(row) - midY;
      candidates.push_back({keyAt(z, column, row), outside, dx * dx + dy * dy});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return a.ring != b.ring ? !a.ring : a.distance < b.distance;
  });
  std::unordered_set<MapTileKey, MapTileKeyHash> seen;
  for (const auto& candidate : candidates) {
    if (keys.size() >= kMaxTiles) break;
    if (seen.insert(candidate.key).second) keys.push_back(candidate.key);
  }
  return keys;
}

}  // namespace ui
