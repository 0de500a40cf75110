/*
 * Stores byte strings as files in one flat directory and uses the directory itself as the index,
 * so sizes and times of use are read from the file system when needed. Reading a file sets its
 * write time to now, and trimming, run after each successful write, deletes by that time, oldest
 * first.
 */
#include "ui/ImageDiskCache.h"

#include <algorithm>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Digest.h"
#include "platform/Hex.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace ui {

namespace fs = std::filesystem;

ImageDiskCache::ImageDiskCache(fs::path directory, size_t capacityBytes)
    : directory_(std::move(directory)), capacityBytes_(capacityBytes) {}

std::string ImageDiskCache::fileNameForKey(std::string_view key) {
  return platform::Hex::encode(platform::Digest::sha256(key));
}

fs::path ImageDiskCache::pathForKey(std::string_view key) const {
  return directory_ / fileNameForKey(key);
}

std::optional<std::string> ImageDiskCache::read(std::string_view key, size_t maxBytes) {
  fs::path path = pathForKey(key);
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  // Judged by its size before reading, so an oversized file never gets into memory.
  if (size > maxBytes) {
    fs::remove(path, ec);
    return std::nullopt;
  }
  auto contents = platform::AtomicFile::read(path);
  if (!contents) return std::nullopt;
  // The write time serves trim() as the time of last use. If it cannot be set, the file merely
  // looks older than it is.
  fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
  return std::move(*contents);
}

std::optional<platform::Error> ImageDiskCache::write(std::string_view key, std::string_view data) {
  if (!platform::Paths::ensureDirectory(directory_)) {
    return platform::Error(platform::AtomicFile::kErrorDomain, platform::AtomicFile::kWriteFailed,
                           "cannot create " + directory_.string());
  }
  if (auto error = platform::AtomicFile::write(pathForKey(key), data, 0600)) return error;
  trim();
  return std::nullopt;
}

void ImageDiskCache::remove(std::string_view key) {
  std::error_code ec;
  fs::remove(pathForKey(key), ec);
}

void ImageDiskCache::removeAll() {
  std::error_code ec;
  // A missing directory sets ec and gives an empty iteration, so there is nothing to do.
  for (const auto& entry : fs::directory_iterator(directory_, ec)) {
    std::error_code ignored;
    if (entry.is_regular_file(ignored)) fs::remove(entry.path(), ignored);
  }
}

size_t ImageDiskCache::totalBytes() const {
  size_t total = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory_, ec)) {
    std::error_code ignored;
    if (entry.is_regular_file(ignored)) total += entry.file_size(ignored);
  }
  return total;
}

void ImageDiskCache::trim() {
  struct File {
    fs::path path;
    size_t size;
    fs::file_time_type used;
  };
  std::vector<File> files;
  size_t total = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory_, ec)) {
    std::error_code ignored;
    if (!entry.is_regular_file(ignored)) continue;
    File file{entry.path(), static_cast<size_t>(entry.file_size(ignored)),
              entry.last_write_time(ignored)};
    total += file.size;
    files.push_back(std::move(file));
  }
  if (total <= capacityBytes_) return;
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.used < b.used; });
  // With a capacity of 100 and files of 50, 40 and 30, oldest first, the total of 120 falls to 70
  // after one removal and the loop stops.
  for (const auto& file : files) {
    if (total <= capacityBytes_) break;
    std::error_code ignored;
    // Only a file really removed lowers the total; after a failure the next one is tried.
    if (fs::remove(file.path, ignored)) total -= file.size;
  }
  ZUB_LOG_DEBUG("image cache trimmed to %zu bytes", total);
}

}  // namespace ui
