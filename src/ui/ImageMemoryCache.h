#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "ui/Image.h"

namespace ui {

// Decoded images by key (their URL), bounded by the bytes their pixels take: when an insertion
// goes over the capacity, the least recently used images go first. An image larger than the whole
// capacity is not kept. Main loop only.
//
//   ImageMemoryCache cache(16 * 1024 * 1024);
//   cache.insert(url, image);
//   if (auto hit = cache.find(url)) ...   // now the most recently used
class ImageMemoryCache {
 public:
  explicit ImageMemoryCache(size_t capacityBytes);

  // The image of `key`, made the most recently used; nullptr when it is not kept.
  std::shared_ptr<Image> find(const std::string& key);
  // Keeps `image` under `key` (replacing an older one) as the most recently used, then drops the
  // least recently used images until the total fits. A null image removes the key.
  void insert(const std::string& key, std::shared_ptr<Image> image);
  void remove(const std::string& key);
  void removeAll();

  // Keys from the most to the least recently used.
  std::list<std::string> keys() const;
  size_t totalBytes() const { return totalBytes_; }
  size_t capacityBytes() const { return capacityBytes_; }
  // Lowers or raises the capacity, dropping images as insert does.
  void setCapacityBytes(size_t bytes);

  // What an image costs: four bytes per pixel.
  static size_t costOf(const Image& image);

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<Image> image;
    size_t cost = 0;
  };

  void trim();

  size_t capacityBytes_;
  size_t totalBytes_ = 0;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace ui
