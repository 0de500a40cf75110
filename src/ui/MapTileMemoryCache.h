#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>

#include "ui/Image.h"
#include "ui/MapTileKey.h"

namespace ui {

// Decoded map tiles by key, bounded by the bytes their pixels take: when an insertion goes past
// the capacity, the least recently used tiles go first. Main loop only.
//
//   MapTileMemoryCache tiles(64 << 20);
//   tiles.insert(key, image);
//   if (auto tile = tiles.find(key)) draw(tile);   // now the most recently used
class MapTileMemoryCache {
 public:
  explicit MapTileMemoryCache(size_t capacityBytes) : capacityBytes_(capacityBytes) {}

  // The tile of `key`, made the most recently used; nullptr when it is not kept.
  std::shared_ptr<Image> find(const MapTileKey& key);
  // The tile of `key` without changing the order; nullptr when it is not kept.
  std::shared_ptr<Image> peek(const MapTileKey& key) const;
  bool contains(const MapTileKey& key) const { return index_.count(key) != 0; }
  // Keeps `image` under `key` as the most recently used (replacing an older one), then drops the
  // least recently used tiles until the total fits. A tile larger than the capacity is not kept.
  void insert(const MapTileKey& key, std::shared_ptr<Image> image);
  void removeAll();

  size_t count() const { return index_.size(); }
  size_t totalBytes() const { return totalBytes_; }
  size_t capacityBytes() const { return capacityBytes_; }

 private:
  struct Entry {
    MapTileKey key;
    std::shared_ptr<Image> image;
    size_t cost = 0;
  };

  size_t capacityBytes_;
  size_t totalBytes_ = 0;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<MapTileKey, std::list<Entry>::iterator, MapTileKeyHash> index_;
};

}  // namespace ui
