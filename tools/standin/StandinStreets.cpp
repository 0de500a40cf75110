#include "StandinStreets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace standin {
namespace {

constexpr double kTilePixels = 256;

// A number in [0, 1) fixed by its arguments (splitmix64).
double hashed(int64_t a, int64_t b, uint64_t seed) {
  uint64_t value = static_cast<uint64_t>(a) * 0x9e3779b97f4a7c15ull ^
                   (static_cast<uint64_t>(b) + 0x632be59bd9b4e019ull) * 0xbf58476d1ce4e5b9ull ^
                   seed;
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
  value ^= value >> 31;
  return static_cast<double>(value >> 11) / 9007199254740992.0;
}

struct Look {
  double width = 0;   // of the road's fill, in pixels
  double casing = 0;  // of its darker edge on each side
  double fill[3] = {1, 1, 1};
  double edge[3] = {0.8, 0.78, 0.75};
};

// How roads look at zoom z (width 0: not drawn).
Look sideStreet(int z) {
  Look look;
  if (z < 14) return look;
  look.width = z == 14 ? 1.2 : std::min(2.5 * std::ldexp(1.0, z - 15), 14.0);
  look.casing = z == 14 ? 0 : 0.8;
  return look;
}

Look mainRoad(int z) {
  Look look;
  if (z < 12) return look;
  look.width = z < 14 ? 1.6 : z == 14 ? 3 : std::min(5 * std::ldexp(1.0, z - 15), 26.0);
  look.casing = z < 14 ? 0.4 : 1;
  look.fill[0] = 0.988, look.fill[1] = 0.941, look.fill[2] = 0.706;
  look.edge[0] = 0.831, look.edge[1] = 0.718, look.edge[2] = 0.447;
  return look;
}

}  // namespace

double StandinStreets::position(int64_t index, bool eastward) {
  // Off the powers of two, so that no road runs along the tiles' edges.
  const double at = static_cast<double>(index) + kOffset;
  if (isMainRoad(index)) return at;
  return at + 0.4 * (hashed(index, 0, eastward ? 11 : 12) - 0.5);
}

bool StandinStreets::runsThrough(int64_t index, int64_t across, bool eastward) {
  if (isMainRoad(index)) return true;
  // Side streets run in stretches of four blocks, a few of which are left out.
  return hashed(index, across >> 2, eastward ? 21 : 22) > 0.22;
}

void StandinStreets::draw(cairo_t* cr, const ui::MapTileKey& key) {
  if (key.z < 12) return;
  // Pixels of this zoom per street spacing, and the tile's first pixel in them.
  const double spacing = kTilePixels * std::ldexp(1.0, key.z) / kStreetsAcrossTheWorld;
  const double originX = key.x * kTilePixels, originY = key.y * kTilePixels;
  // The streets near the tile (a road's width may reach in from outside).
  const double margin = 30;
  const int64_t firstX = static_cast<int64_t>(std::floor((originX - margin) / spacing)) - 1;
  const int64_t lastX = static_cast<int64_t>(std::ceil((originX + kTilePixels + margin) / spacing));
  const int64_t firstY = static_cast<int64_t>(std::floor((originY - margin) / spacing)) - 1;
  const int64_t lastY = static_cast<int64_t>(std::ceil((originY + kTilePixels + margin) / spacing));
  auto atX = [&](int64_t index) { return position(index, true) * spacing - originX; };
  auto atY = [&](int64_t index) { return position(index, false) * spacing - originY; };

  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, kTilePixels, kTilePixels);
  cairo_clip(cr);
  // Parks: a block here and there.
  if (key.z >= 14) {
    cairo_set_source_rgb(cr, 0.784, 0.906, 0.678);
    for (int64_t i = firstX; i < lastX; ++i) {
      for (int64_t j = firstY; j < lastY; ++j) {
        if (hashed(i, j, 31) >= 0.05) continue;
        cairo_rectangle(cr, atX(i), atY(j), atX(i + 1) - atX(i), atY(j + 1) - atY(j));
      }
    }
    cairo_fill(cr);
  }
  // Each kind of road: first all edges, then all fills, so that crossings join.
  for (bool main : {false, true}) {
    const Look look = main ? mainRoad(key.z) : sideStreet(key.z);
    if (look.width <= 0) continue;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    auto paths = [&](bool eastward) {
      const int64_t first = eastward ? firstX : firstY, last = eastward ? lastX : lastY;
      const int64_t crossFirst = eastward ? firstY : firstX, crossLast = eastward ? lastY : lastX;
      for (int64_t i = first; i <= last; ++i) {
        if (isMainRoad(i) != main) continue;
        const double at = eastward ? atX(i) : atY(i);
        for (int64_t j = crossFirst; j < crossLast; ++j) {
          if (!runsThrough(i, j, eastward)) continue;
          const double from = eastward ? atY(j) : atX(j);
          const double to = eastward ? atY(j + 1) : atX(j + 1);
          if (eastward) {
            cairo_move_to(cr, at, from);
            cairo_line_to(cr, at, to);
          } else {
            cairo_move_to(cr, from, at);
            cairo_line_to(cr, to, at);
          }
        }
      }
    };
    for (bool edge : {true, false}) {
      if (edge && look.casing <= 0) continue;
      const double* colour = edge ? look.edge : look.fill;
      cairo_set_source_rgb(cr, colour[0], colour[1], colour[2]);
      cairo_set_line_width(cr, look.width + (edge ? 2 * look.casing : 0));
      paths(true);
      paths(false);
      cairo_stroke(cr);
    }
  }
  cairo_restore(cr);
}

}  // namespace standin
