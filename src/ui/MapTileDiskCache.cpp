/*
 * Stores map tiles as files, each a one-line text header followed by the raw tile bytes, and keeps
 * their total size in bounds. write() saves the encoded file, then under mutex_ updates sizes_ and
 * total_ and trims if needed. read() decodes the file and renews its modification time, the order
 * of use that trimming goes by. Tile files are read and written outside the lock, which guards the
 * index; that index is filled from the directory on the first write.
 */
#include "ui/MapTileDiskCache.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Digest.h"
#include "platform/Hex.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace ui {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "ZUBTILE1";

// Header values may not break the header's line and fields.
bool isFieldSafe(std::string_view value) {
  return std::none_of(value.begin(), value.end(),
                      [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// An unfit value is dropped, but the tile is still stored. The 256-byte limit keeps a written
// header well under the 1024 bytes that decode() accepts.
std::string safeField(const std::string& value) {
  return isFieldSafe(value) && value.size() <= 256 ? value : std::string();
}

}  // namespace

MapTileDiskCache::MapTileDiskCache(fs::path directory, size_t capacityBytes)
    : directory_(std::move(directory)), capacityBytes_(capacityBytes) {}

fs::path MapTileDiskCache::pathForKey(std::string_view key) const {
  return directory_ / platform::Hex::encode(platform::Digest::sha256(key));
}

std::string MapTileDiskCache::encode(const Entry& entry) {
  std::string out(kMagic);
  out += '\t';
  out += std::to_string(entry.expiresMillis);
  out += '\t';
  out += safeField(entry.etag);
  out += '\t';
  out += safeField(entry.lastModified);
  out += '\n';
  out += entry.data;
  return out;
}

std::optional<MapTileDiskCache::Entry> MapTileDiskCache::decode(std::string contents) {
  const size_t end = contents.find('\n');
  if (end == std::string::npos || end > 1024) return std::nullopt;
  std::string_view header(contents.data(), end);
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t tab = header.find('\t', start);
    // Empty fields are kept, so a tile without validators still has four: magic, expiry and two
    // empty strings.
    fields.push_back(header.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() != 4 || fields[0] != kMagic) return std::nullopt;
  Entry entry;
  auto [stop, error] =
      std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), entry.expiresMillis);
  if (error != std::errc() || stop != fields[1].data() + fields[1].size()) return std::nullopt;
  entry.etag = std::string(fields[2]);
  entry.lastModified = std::string(fields[3]);
  // Only the first newline ends the header, so the tile's bytes may hold newlines of their own.
  entry.data = contents.substr(end + 1);
  if (entry.data.empty()) return std::nullopt;
  return entry;
}

std::optional<MapTileDiskCache::Entry> MapTileDiskCache::read(std::string_view key) {
  fs::path path = pathForKey(key);
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  // A missing file is a plain miss; past this point a file that is too large, unreadable or
  // malformed counts as damaged.
  if (ec) return std::nullopt;
  std::optional<Entry> entry;
  if (size <= kMaxFileBytes + 1024) {
    if (auto contents = platform::AtomicFile::read(path)) entry = decode(std::move(*contents));
  }
  if (!entry) {
    ZUB_LOG_WARNING("map tile cache: damaged file removed");
    // remove() takes mutex_ itself, so this must not run with the lock held.
    remove(key);
    return std::nullopt;
  }
  // trimLocked() sorts by this time; without the update, a tile in constant use would go as if
  // old.
  fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
  return entry;
}

std::optional<platform::Error> MapTileDiskCache::write(std::string_view key, const Entry& entry) {
  if (entry.data.empty() || entry.data.size() > kMaxFileBytes) {
    return platform::Error(platform::AtomicFile::kErrorDomain, platform::AtomicFile::kWriteFailed,
                           "not a tile to keep");
  }
  if (!platform::Paths::ensureDirectory(directory_)) {
    return platform::Error(platform::AtomicFile::kErrorDomain, platform::AtomicFile::kWriteFailed,
                           "cannot create " + directory_.string());
  }
  const fs::path path = pathForKey(key);
  const std::string contents = encode(entry);
  if (auto error = platform::AtomicFile::write(path, contents, 0600)) return error;
  std::lock_guard lock(mutex_);
  // On the first write the scan already finds the file just saved, and the subtraction below keeps
  // it from counting twice. Replacing 300 bytes with 500 at a total of 1000 gives 1200; a new name
  // starts from 0.
  indexLocked();
  size_t& size = sizes_[path.filename().string()];
  total_ = total_ - size + contents.size();
  size = contents.size();
  if (total_ > capacityBytes_) trimLocked();
  return std::nullopt;
}

bool MapTileDiskCache::refresh(std::string_view key, int64_t expiresMillis, const std::string& etag,
                               const std::string& lastModified) {
  std::optional<Entry> entry = read(key);
  if (!entry) return false;
  entry->expiresMillis = expiresMillis;
  // An empty validator leaves the stored one in place.
  if (!etag.empty()) entry->etag = etag;
  if (!lastModified.empty()) entry->lastModified = lastModified;
  return !write(key, *entry);
}

void MapTileDiskCache::remove(std::string_view key) {
  const fs::path path = pathForKey(key);
  std::error_code ec;
  fs::remove(path, ec);
  std::lock_guard lock(mutex_);
  auto found = sizes_.find(path.filename().string());
  // Before the first write nothing is indexed, and the later scan will not find a deleted file, so
  // there is nothing to subtract.
  if (found == sizes_.end()) return;
  total_ -= found->second;
  sizes_.erase(found);
}

// Counts what is on disk now instead of using total_, which stays 0 until a write fills the index.
size_t MapTileDiskCache::totalBytes() const {
  size_t total = 0;
  std::error_code ec;
  for (const auto& file : fs::directory_iterator(directory_, ec)) {
    std::error_code ignored;
    if (file.is_regular_file(ignored)) total += file.file_size(ignored);
  }
  return total;
}

void MapTileDiskCache::indexLocked() {
  if (indexed_) return;
  indexed_ = true;
  std::error_code ec;
  for (const auto& file : fs::directory_iterator(directory_, ec)) {
    std::error_code ignored;
    if (!file.is_regular_file(ignored)) continue;
    size_t size = file.file_size(ignored);
    sizes_[file.path().filename().string()] = size;
    total_ += size;
  }
}

void MapTileDiskCache::trimLocked() {
  struct File {
    std::string name;
    fs::file_time_type used;
  };
  std::vector<File> files;
  files.reserve(sizes_.size());
  for (const auto& [name, size] : sizes_) {
    std::error_code ec;
    files.push_back({name, fs::last_write_time(directory_ / name, ec)});
    // A file whose time cannot be read sorts as the oldest and goes first.
    if (ec) files.back().used = fs::file_time_type::min();
  }
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.used < b.used; });
  // With a capacity of 200 bytes the goal is 180; the gap leaves room for further writes before
  // the next trim.
  const size_t goal = capacityBytes_ - capacityBytes_ / 10;
  for (const File& file : files) {
    if (total_ <= goal) break;
    std::error_code ec;
    fs::remove(directory_ / file.name, ec);
    total_ -= sizes_[file.name];
    sizes_.erase(file.name);
  }
  ZUB_LOG_DEBUG("map tile cache trimmed to %zu bytes", total_);
}

}  // namespace ui
