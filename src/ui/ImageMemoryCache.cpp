/*
 * Keeps images in a list ordered by use, with a map from each key to its list node, so lookup,
 * promotion and eviction need no walk through the list. Insertion and removal change list, map and
 * byte total together. Reservations are a separate count, weighed against the same capacity.
 */
#include "ui/ImageMemoryCache.h"

#include <algorithm>

namespace ui {

ImageMemoryCache::ImageMemoryCache(size_t capacityBytes) : capacityBytes_(capacityBytes) {}

size_t ImageMemoryCache::costOf(const Image& image) {
  return static_cast<size_t>(image.pixelWidth()) * static_cast<size_t>(image.pixelHeight()) * 4;
}

std::shared_ptr<Image> ImageMemoryCache::find(const std::string& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->image;
}

void ImageMemoryCache::insert(const std::string& key, std::shared_ptr<Image> image) {
  // Removing first means that a null or oversized image still drops the older one under this key.
  remove(key);
  if (!image) return;
  size_t cost = costOf(*image);
  if (cost > capacityBytes_) return;
  order_.push_front(Entry{key, std::move(image), cost});
  index_[key] = order_.begin();
  totalBytes_ += cost;
  trim();
}

void ImageMemoryCache::remove(const std::string& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return;
  totalBytes_ -= it->second->cost;
  order_.erase(it->second);
  index_.erase(it);
}

void ImageMemoryCache::removeAll() {
  order_.clear();
  index_.clear();
  totalBytes_ = 0;
}

std::list<std::string> ImageMemoryCache::keys() const {
  std::list<std::string> keys;
  for (const auto& entry : order_) keys.push_back(entry.key);
  return keys;
}

void ImageMemoryCache::setCapacityBytes(size_t bytes) {
  capacityBytes_ = bytes;
  trim();
}

bool ImageMemoryCache::reserve(size_t bytes) {
  if (reservedBytes_ > 0 && reservedBytes_ + bytes > capacityBytes_) return false;
  reservedBytes_ += bytes;
  trim();
  return true;
}

// Clamped, because the unsigned count would wrap if more were given back than is held.
void ImageMemoryCache::release(size_t bytes) { reservedBytes_ -= std::min(bytes, reservedBytes_); }

void ImageMemoryCache::trim() {
  // Reservations cannot be evicted, so the loop also ends at an empty list. With a capacity of 100
  // and 80 reserved, inserting an image that costs 40 evicts everything, the new image included.
  while (totalBytes_ + reservedBytes_ > capacityBytes_ && !order_.empty()) {
    const Entry& last = order_.back();
    totalBytes_ -= last.cost;
    // The key lives in the list node, so it is used before pop_back destroys it.
    index_.erase(last.key);
    order_.pop_back();
  }
}

}  // namespace ui
