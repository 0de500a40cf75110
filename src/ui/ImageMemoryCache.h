#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "ui/Image.h"

namespace ui {

// Decoded images by key (their URL), and the memory of the decodes under way, within one budget
// of bytes: when an insertion or a reservation goes over the capacity, the least recently used
// images go first. An image larger than the whole capacity is not kept. Main loop only.
//
//   ImageMemoryCache cache(16 * 1024 * 1024);
//   if (cache.reserve(cost)) { ...decode...; cache.release(cost); }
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

  // Makes room for a decode of `bytes`, letting the least recently used images go until the
  // images and every reservation fit the capacity. False, reserving nothing, when the other
  // reservations leave too little room; with none held it always succeeds, so that a picture
  // larger than the whole budget is decoded, alone.
  bool reserve(size_t bytes);
  // Gives back a reservation.
  void release(size_t bytes);
  size_t reservedBytes() const { return reservedBytes_; }

  // Keys from the most to the least recently used.
  std::list<std::string> keys() const;
  // The bytes of the images kept (reservations not counted).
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
  size_t reservedBytes_ = 0;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace ui
