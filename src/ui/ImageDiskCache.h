#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace ui {

// Encoded images kept as files in one directory, each named by the SHA-256 of its key (its URL)
// in hexadecimal, so no key can choose a path. Files are written atomically; when the directory
// grows past its capacity the files least recently written or read go first. Any thread, but
// calls must be serialised by the owner (the image loader calls it from one serial queue).
//
//   ImageDiskCache cache(platform::Paths::cachesDirectory() / "ImageCache", 64 << 20);
//   cache.write(url, bytes);
//   std::optional<std::string> bytes = cache.read(url, maxBytes);
class ImageDiskCache {
 public:
  ImageDiskCache(std::filesystem::path directory, size_t capacityBytes);

  const std::filesystem::path& directory() const { return directory_; }
  // The file that holds `key`'s data (it may not exist).
  std::filesystem::path pathForKey(std::string_view key) const;
  static std::string fileNameForKey(std::string_view key);

  // The stored data of `key`, marked as just used; nothing when there is none, it cannot be read
  // or it is larger than `maxBytes` (such a file is removed).
  std::optional<std::string> read(std::string_view key, size_t maxBytes);
  // Stores `data` under `key`, then trims the directory to its capacity. The error when the file
  // could not be written (the cache is then simply without it).
  std::optional<platform::Error> write(std::string_view key, std::string_view data);
  void remove(std::string_view key);
  void removeAll();
  // The bytes of all files in the directory.
  size_t totalBytes() const;

 private:
  void trim();

  std::filesystem::path directory_;
  size_t capacityBytes_;
};

}  // namespace ui
