/*
 * Pairs a list in order of use with a hash index of iterators into it, so a lookup, an insertion
 * and each eviction take constant time on average. The byte total moves with the list, and insert
 * evicts from the back.
 */
#include "ui/MapTileMemoryCache.h"

namespace ui {

std::shared_ptr<Image> MapTileMemoryCache::find(const MapTileKey& key) {
  auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  order_.splice(order_.begin(), order_, found->second);
  return found->second->image;
}

std::shared_ptr<Image> MapTileMemoryCache::peek(const MapTileKey& key) const {
  auto found = index_.find(key);
  return found == index_.end() ? nullptr : found->second->image;
}

void MapTileMemoryCache::insert(const MapTileKey& key, std::shared_ptr<Image> image) {
  // The old entry goes first, so a null or oversized image leaves the key absent, not stale.
  if (auto found = index_.find(key); found != index_.end()) {
    totalBytes_ -= found->second->cost;
    order_.erase(found->second);
    index_.erase(found);
  }
  if (!image) return;
  // Four bytes a pixel: 256 by 256 costs 262144.
  const size_t cost =
      static_cast<size_t>(image->pixelWidth()) * static_cast<size_t>(image->pixelHeight()) * 4;
  if (cost > capacityBytes_) return;
  order_.push_front(Entry{key, std::move(image), cost});
  index_[key] = order_.begin();
  totalBytes_ += cost;
  while (totalBytes_ > capacityBytes_ && !order_.empty()) {
    totalBytes_ -= order_.back().cost;
    index_.erase(order_.back().key);
    order_.pop_back();
  }
}

void MapTileMemoryCache::removeAll() {
  order_.clear();
  index_.clear();
  totalBytes_ = 0;
}

}  // namespace ui
