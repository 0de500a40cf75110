#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/Error.h"

namespace ui {

// Downloaded map tiles kept as files in one directory, with the time until which each may be used
// without asking the tile service again and the validators ("ETag", "Last-Modified") to ask it
// whether a tile changed. Each file is named by the SHA-256 of its key (the tile's URL) in
// hexadecimal, so no key can choose a path, and is written atomically. The directory is bounded:
// when a write takes it past its capacity, the files least recently written or read go until it
// is a tenth below. A file that does not read back as a tile is removed. Any thread.
//
//   MapTileDiskCache cache(platform::Paths::cachesDirectory() / "MapTiles", 200 << 20);
//   cache.write(url, {png, expires, etag, ""});
//   if (auto tile = cache.read(url)) use(tile->data, tile->expiresMillis > now);
class MapTileDiskCache {
 public:
  // Largest tile file read back.
  static constexpr size_t kMaxFileBytes = 2 * 1024 * 1024;

  struct Entry {
    std::string data;
    // Wall-clock milliseconds until which the tile is fresh.
    int64_t expiresMillis = 0;
    std::string etag;
    std::string lastModified;
  };

  MapTileDiskCache(std::filesystem::path directory, size_t capacityBytes);

  const std::filesystem::path& directory() const { return directory_; }
  size_t capacityBytes() const { return capacityBytes_; }
  // The file that holds `key`'s tile (it may not exist).
  std::filesystem::path pathForKey(std::string_view key) const;

  // The tile stored under `key`, marked as just used; nothing when there is none or its file is
  // damaged (then removed).
  std::optional<Entry> read(std::string_view key);
  // Stores `entry` under `key` (its data must not be empty), then trims the directory. The error
  // when the file could not be written; the cache is then simply without it.
  std::optional<platform::Error> write(std::string_view key, const Entry& entry);
  // Gives the stored tile of `key` a new expiry and validators, keeping its data (the service
  // said it has not changed). False when there is no such tile.
  bool refresh(std::string_view key, int64_t expiresMillis, const std::string& etag,
               const std::string& lastModified);
  void remove(std::string_view key);
  // The bytes of all files in the directory.
  size_t totalBytes() const;

  // The file's contents for `entry`, and the entry a file's contents hold (nothing when damaged).
  static std::string encode(const Entry& entry);
  static std::optional<Entry> decode(std::string contents);

 private:
  // Learns the sizes of the files there (once), under mutex_.
  void indexLocked();
  void trimLocked();

  const std::filesystem::path directory_;
  const size_t capacityBytes_;
  std::mutex mutex_;
  bool indexed_ = false;
  std::unordered_map<std::string, size_t> sizes_;
  size_t total_ = 0;
};

}  // namespace ui
