/*
 * Works out which tiles lie under a visible map rect and where they fall on the device, passes
 * their keys to the loader, and paints whatever pictures the loader has. want() and stop() set the
 * request; draw() and isComplete() start from placedTiles(), which computes the layout afresh from
 * the same three arguments. Drawing runs in layers: the fallback where nothing covers, then for a
 * missing tile its ancestor and its children on top. News from the loader comes back through the
 * two observer methods, which run changed_.
 */
#include "ui/MapTileLayer.h"

#include <algorithm>
#include <cmath>

#include "ui/MapTileGrid.h"

namespace ui {
namespace {

// Columns drawn at most (a world repeated across a very wide view is cut).
constexpr int64_t kMaxColumns = 64;

// Divides by 2^levels rounding down, since columns west of -180 are negative and plain division
// would round them towards zero. Column -1 one level up is -((1 + 1) / 2) = -1, the parent in the
// same copy of the world, where -1 / 2 would give 0.
int64_t floorShift(int64_t value, int levels) {
  const int64_t side = int64_t{1} << levels;
  return value >= 0 ? value / side : -((-value + side - 1) / side);
}

}  // namespace

std::shared_ptr<MapTileLayer> MapTileLayer::create(std::shared_ptr<MapTileLoader> loader,
                                                   std::function<void()> changed) {
  auto layer = std::make_shared<MapTileLayer>(Private{}, std::move(loader), std::move(changed));
  // Registering has to wait until the shared_ptr exists: inside the constructor weak_from_this()
  // is still empty.
  layer->client_ = layer->loader_->addClient(layer->weak_from_this());
  return layer;
}

MapTileLayer::MapTileLayer(Private, std::shared_ptr<MapTileLoader> loader,
                           std::function<void()> changed)
    : loader_(std::move(loader)), changed_(std::move(changed)) {}

// Taking the client away also cancels the loads that no other client wants.
MapTileLayer::~MapTileLayer() { loader_->removeClient(client_); }

int MapTileLayer::tileZoom(const MapRect& visible, Size size, double scale) const {
  // Written as a negation so that a NaN width is caught along with zero and negative ones before
  // the division.
  if (!(size.width > 0)) return 0;
  return MapTileGrid::tileZoom(visible.size.width / size.width, scale, loader_->source().maxZoom());
}

void MapTileLayer::want(const MapRect& visible, Size size, double scale) {
  if (visible.isEmpty() || !(size.width > 0) || !(size.height > 0)) {
    stop();
    return;
  }
  // The order, middle of the view first, carries through to the loader, which starts its downloads
  // in it.
  wanted_ = MapTileGrid::tilesToLoad(visible, tileZoom(visible, size, scale), kRing);
  loader_->setWantedTiles(client_, wanted_);
}

void MapTileLayer::stop() {
  wanted_.clear();
  loader_->setWantedTiles(client_, wanted_);
}

std::vector<MapTileLayer::Placed> MapTileLayer::placedTiles(const MapRect& visible, Size size,
                                                            double scale) const {
  std::vector<Placed> placed;
  if (visible.isEmpty() || !(size.width > 0) || !(scale > 0)) return placed;
  const int z = tileZoom(visible, size, scale);
  // Device pixels per map unit: 400 points at scale 2 showing 1600 units give 0.5.
  const double devicePerUnit = scale * size.width / visible.size.width;
  MapTileGrid::Span span = MapTileGrid::covering(visible, z, 0);
  const int64_t lastColumn = std::min(span.maxColumn, span.minColumn + kMaxColumns - 1);
  for (int64_t row = span.minRow; row <= span.maxRow; ++row) {
    for (int64_t column = span.minColumn; column <= lastColumn; ++column) {
      MapRect rect = MapTileGrid::rectForTile(z, column, row);
      Placed tile;
      // The key's column is wrapped into the world for looking pictures up; tile.column stays
      // unwrapped, as the position and the ancestors' rects depend on it.
      tile.key = MapTileGrid::keyAt(z, column, row);
      tile.column = column;
      tile.row = row;
      // The edges are rounded separately, not as an origin plus a rounded size, so neighbours meet
      // without gap or overlap. Edges at 0, 10.4 and 20.8 become 0, 10 and 21: tiles of 10 and 11
      // pixels.
      tile.x0 = std::round((rect.minX() - visible.minX()) * devicePerUnit);
      tile.y0 = std::round((rect.minY() - visible.minY()) * devicePerUnit);
      tile.x1 = std::round((rect.maxX() - visible.minX()) * devicePerUnit);
      tile.y1 = std::round((rect.maxY() - visible.minY()) * devicePerUnit);
      placed.push_back(tile);
    }
  }
  return placed;
}

bool MapTileLayer::isComplete(const MapRect& visible, Size size, double scale) const {
  for (const Placed& tile : placedTiles(visible, size, scale)) {
    if (!loader_->memoryCache().contains(tile.key)) return false;
  }
  return true;
}

void MapTileLayer::paint(cairo_t* cr, const Image& image, double x, double y, double w, double h,
                         const Placed& clip) {
  const int pixels = image.pixelWidth();
  if (pixels <= 0 || !(w > 0) || !(h > 0)) return;
  cairo_save(cr);
  // The clip is set before the translation and scaling, so it is in the caller's device pixels; of
  // an ancestor's large picture just the part over this tile is painted.
  cairo_rectangle(cr, clip.x0, clip.y0, clip.x1 - clip.x0, clip.y1 - clip.y0);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, w / pixels, h / image.pixelHeight());
  cairo_set_source_surface(cr, image.surface(), 0, 0);
  // Pixel for pixel on whole device pixels: no filtering needed (and the fastest copy).
  const bool exact =
      w == pixels && h == image.pixelHeight() && x == std::round(x) && y == std::round(y);
  cairo_pattern_set_filter(cairo_get_source(cr), exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  // Padding repeats the border pixels, so that filtering does not blend the picture's edges with
  // transparency and leave seams between tiles.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
}

bool MapTileLayer::paintAncestor(cairo_t* cr, const Placed& tile, const MapRect& visible,
                                 double devicePerUnit) {
  for (int levels = 1; levels <= kAncestorLevels && levels <= tile.key.z; ++levels) {
    const int z = tile.key.z - levels;
    const int64_t column = floorShift(tile.column, levels);
    const int64_t row = tile.row >> levels;
    auto image = loader_->tile(MapTileGrid::keyAt(z, column, row));
    if (!image) continue;
    MapRect rect = MapTileGrid::rectForTile(z, column, row);
    paint(cr, *image, (rect.minX() - visible.minX()) * devicePerUnit,
          (rect.minY() - visible.minY()) * devicePerUnit, rect.size.width * devicePerUnit,
          rect.size.height * devicePerUnit, tile);
    return true;
  }
  return false;
}

void MapTileLayer::paintChildren(cairo_t* cr, const Placed& tile) {
  if (tile.key.z >= loader_->source().maxZoom()) return;
  // The middle is rounded once and shared by the quarters, so they meet exactly: a tile from 0 to
  // 257 splits at 129.
  const double midX = std::round((tile.x0 + tile.x1) / 2),
               midY = std::round((tile.y0 + tile.y1) / 2);
  for (int index = 0; index < 4; ++index) {
    auto image = loader_->tile(tile.key.child(index));
    if (!image) continue;
    Placed quarter = tile;
    quarter.x0 = (index & 1) ? midX : tile.x0;
    quarter.x1 = (index & 1) ? tile.x1 : midX;
    quarter.y0 = (index >> 1) ? midY : tile.y0;
    quarter.y1 = (index >> 1) ? tile.y1 : midY;
    paint(cr, *image, quarter.x0, quarter.y0, quarter.x1 - quarter.x0, quarter.y1 - quarter.y0,
          quarter);
  }
}

void MapTileLayer::draw(cairo_t* cr, const MapRect& visible, Size size, double scale,
                        const std::function<void(cairo_t*)>& fallback) {
  std::vector<Placed> tiles = placedTiles(visible, size, scale);
  if (tiles.empty()) {
    if (fallback) fallback(cr);
    return;
  }
  const double devicePerUnit = scale * size.width / visible.size.width;
  // What has no tile of its own, nor a parent, nor all four children: the fallback shows there.
  std::vector<const Placed*> uncovered;
  // This search must keep to the levels and children that paintAncestor() and paintChildren() use.
  // With three children and no ancestor a tile still counts as uncovered, and the children are
  // later drawn over the fallback.
  for (const Placed& tile : tiles) {
    if (loader_->memoryCache().contains(tile.key)) continue;
    bool ancestor = false;
    for (int levels = 1; levels <= kAncestorLevels && levels <= tile.key.z && !ancestor; ++levels) {
      ancestor = loader_->memoryCache().contains(MapTileGrid::keyAt(
          tile.key.z - levels, floorShift(tile.column, levels), tile.row >> levels));
    }
    bool children = tile.key.z < loader_->source().maxZoom();
    for (int index = 0; index < 4 && children; ++index) {
      children = loader_->memoryCache().contains(tile.key.child(index));
    }
    if (!ancestor && !children) uncovered.push_back(&tile);
  }
  if (!uncovered.empty() && fallback) {
    cairo_save(cr);
    // The rectangles are added in device pixels, then the scale is undone so that the fallback
    // draws in points. They share one path because successive clips would intersect, leaving
    // nothing of separate tiles.
    cairo_scale(cr, 1 / scale, 1 / scale);
    for (const Placed* tile : uncovered) {
      cairo_rectangle(cr, tile->x0, tile->y0, tile->x1 - tile->x0, tile->y1 - tile->y0);
    }
    cairo_scale(cr, scale, scale);
    cairo_clip(cr);
    fallback(cr);
    cairo_restore(cr);
  }
  cairo_save(cr);
  cairo_scale(cr, 1 / scale, 1 / scale);
  for (const Placed& tile : tiles) {
    if (auto image = loader_->tile(tile.key)) {
      paint(cr, *image, tile.x0, tile.y0, tile.x1 - tile.x0, tile.y1 - tile.y0, tile);
    } else {
      // The children that are there draw over what the parent shows.
      paintAncestor(cr, tile, visible, devicePerUnit);
      paintChildren(cr, tile);
    }
  }
  cairo_restore(cr);
}

// The loader tells its clients of a tile whoever wanted it, so this may run for a tile outside
// this view.
void MapTileLayer::mapTileLoaderDidLoadTile(const MapTileKey& key) {
  (void)key;
  if (changed_) changed_();
}

void MapTileLayer::mapTileLoaderDidChangeStatus() {
  if (changed_) changed_();
}

}  // namespace ui
