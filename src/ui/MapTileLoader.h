#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Error.h"
#include "platform/HttpClient.h"
#include "platform/OperationQueue.h"
#include "platform/Task.h"
#include "ui/Image.h"
#include "ui/MapTileDiskCache.h"
#include "ui/MapTileKey.h"
#include "ui/MapTileLoaderObserver.h"
#include "ui/MapTileMemoryCache.h"
#include "ui/MapTileSource.h"

namespace ui {

// Loads the tiles of one tile service for the maps that show them. Each map is a client that says
// which tiles it wants now, most wanted first (those in view, then one ring around them); nothing
// else is ever fetched, and a tile that no client wants any more stops loading at once (its
// download is cancelled). A wanted tile comes from the memory cache, else from the disk cache,
// else from the service through HttpClient, named by the configured User-Agent, a few downloads
// at a time. Reading, decoding and writing happen on worker threads; the main loop never waits.
//
// A tile on disk is used at once; when it is older than its expiry (the service's, and at least
// minimumFreshSeconds) the service is asked whether it changed ("If-None-Match" /
// "If-Modified-Since"). Only tiles that decode as square pictures are kept, in memory and on disk;
// a download that fails or is not a tile is dropped and asked again later (after retrySeconds,
// doubling while failures go on, up to maxRetrySeconds). While the service cannot be reached
// or answers with failures the loader is offline: downloads pause until the next try, which goes
// one at a time until one succeeds. Main loop only.
//
//   auto tiles = MapTileLoader::create({.userAgent = "Zub/1.0"});
//   uint64_t client = tiles->addClient(observer);
//   tiles->setWantedTiles(client, MapTileGrid::tilesToLoad(visible, z, 1));
//   if (auto image = tiles->tile(key)) draw(image);
//   tiles->removeClient(client);
class MapTileLoader : public std::enable_shared_from_this<MapTileLoader> {
 public:
  static constexpr const char* kErrorDomain = "ui.maptileloader";
  enum Code : long {
    kBadStatus = 1,  // the service answered with a status other than 200 or 304
    kTooLarge = 2,   // the reply is longer than maxTileBytes
    kNotATile = 3,   // the reply is no picture, or not a square tile
  };

  struct Configuration {
    MapTileSource source = MapTileSource::openStreetMap();
    // The client that fetches; nullptr means HttpClient::shared().
    std::shared_ptr<platform::HttpClient> client;
    // Where the disk cache lives; empty means "MapTiles" in the caches directory.
    std::filesystem::path diskDirectory;
    size_t diskCapacityBytes = 200 * 1024 * 1024;
    size_t memoryCapacityBytes = 64 * 1024 * 1024;
    // Sent with every download; tile services ask that it name the application and its version.
    std::string userAgent = "Zub";
    int maxConcurrentDownloads = 2;
    double timeoutSeconds = 20;
    // The shortest time a downloaded tile is used before the service is asked again.
    double minimumFreshSeconds = 7 * 24 * 3600;
    double retrySeconds = 15;
    double maxRetrySeconds = 600;
    size_t maxTileBytes = 1024 * 1024;
    // Sides in pixels a tile may have.
    int minTilePixels = 64;
    int maxTilePixels = 1024;
    // A larger tile is decoded down to this side: a map draws every tile at about 256 device
    // pixels (it picks the zoom for tiles of that size), so a larger one would cost the memory
    // cache more than what it shows (tiles of 1024 pixels, 4 MiB each, would not all fit).
    int decodedTilePixels = 256;
  };

  static std::shared_ptr<MapTileLoader> create(Configuration configuration);
  // Cancels every download; work under way on the workers is dropped.
  ~MapTileLoader();
  MapTileLoader(const MapTileLoader&) = delete;
  MapTileLoader& operator=(const MapTileLoader&) = delete;

  const MapTileSource& source() const { return configuration_.source; }
  const Configuration& configuration() const { return configuration_; }

  // The decoded tile of `key` when it is in memory (made the most recently used), else nullptr.
  std::shared_ptr<Image> tile(const MapTileKey& key) { return memory_.find(key); }

  // A client: a map that wants tiles, told through `observer` (held weakly) as they arrive.
  uint64_t addClient(std::weak_ptr<MapTileLoaderObserver> observer);
  // Forgets the client and what it wanted.
  void removeClient(uint64_t client);
  // The tiles `client` wants now, most wanted first (invalid keys are ignored). Loads start for
  // those not in memory; loads no client wants any more are cancelled.
  void setWantedTiles(uint64_t client, const std::vector<MapTileKey>& keys);

  // True after a download failed or brought no tile, until one succeeds.
  bool isOffline() const { return offline_; }
  // Tiles being loaded now (from disk or from the service), and whether `key` is one of them.
  size_t loadingCount() const { return loads_.size(); }
  bool isLoading(const MapTileKey& key) const { return loads_.count(key) != 0; }
  // Downloads under way.
  size_t downloadCount() const { return downloads_; }
  MapTileMemoryCache& memoryCache() { return memory_; }
  const std::shared_ptr<MapTileDiskCache>& diskCache() const { return disk_; }

 private:
  enum class Stage { Disk, Waiting, Downloading, Decoding };
  struct Load {
    uint64_t serial = 0;
    Stage stage = Stage::Disk;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<platform::HttpTask> task;
    // Set when a stale copy is shown while the service is asked about it.
    bool stale = false;
    std::string etag;
    std::string lastModified;
  };
  struct Client {
    std::weak_ptr<MapTileLoaderObserver> observer;
    std::vector<MapTileKey> wanted;
  };
  // What the disk or a download brought, worked out on a worker.
  struct Outcome {
    std::shared_ptr<Image> image;
    bool fresh = false;
    std::string etag;
    std::string lastModified;
    std::optional<platform::Error> error;
  };
  class Fetch;

  explicit MapTileLoader(Configuration configuration);
  void updateWanted();
  void cancel(Load& load);
  // Starts what may start: disk reads for new wanted tiles, downloads for those waiting.
  void pump();
  void startDisk(const MapTileKey& key, Load& load);
  void diskEnded(const MapTileKey& key, uint64_t serial, Outcome outcome);
  void startDownload(const MapTileKey& key, Load& load);
  void downloadEnded(const MapTileKey& key, uint64_t serial,
                     platform::Result<platform::HttpReply> reply);
  void decodeEnded(const MapTileKey& key, uint64_t serial, Outcome outcome);
  // A tile's load succeeded / failed (`serviceFailed`: the service itself, not only this tile).
  void succeeded(const MapTileKey& key);
  void failed(const MapTileKey& key, const platform::Error& error, bool serviceFailed);
  void setOffline(bool offline);
  void show(const MapTileKey& key, std::shared_ptr<Image> image);
  void scheduleRetry();
  void retryDue();
  // What a worker needs to know to decode a tile.
  struct TileLimits {
    size_t maxBytes = 0;
    int minPixels = 0;
    int maxPixels = 0;
    int decodedPixels = 0;
  };
  TileLimits limits() const;
  // Whether `data` is a PNG with its end chunk, or a JPEG with its end marker.
  static bool isWholePngOrJpeg(std::string_view data);
  // `data` decoded (no larger than limits.decodedPixels a side), when it is a tile: a whole PNG
  // or JPEG picture, square, within the limits.
  static platform::Result<std::shared_ptr<Image>> decodeTile(const std::string& data,
                                                             const TileLimits& limits);

  Configuration configuration_;
  std::shared_ptr<platform::HttpClient> client_;
  MapTileMemoryCache memory_;
  std::shared_ptr<MapTileDiskCache> disk_;
  uint64_t nextSerial_ = 1;
  std::map<uint64_t, Client> clients_;
  // Every client's wanted tiles, in the order they load.
  std::vector<MapTileKey> wanted_;
  std::unordered_set<MapTileKey, MapTileKeyHash> wantedSet_;
  std::unordered_map<MapTileKey, Load, MapTileKeyHash> loads_;
  // Tiles that failed, and the monotonic time before which they are not asked for again.
  std::unordered_map<MapTileKey, double, MapTileKeyHash> retryAt_;
  size_t downloads_ = 0;
  bool offline_ = false;
  int failures_ = 0;
  double pausedUntil_ = 0;
  platform::TaskHandle retryTimer_;
  double retryTimerAt_ = 0;
  // Declared last: destroyed first, so no worker runs while the members above go.
  std::unique_ptr<platform::OperationQueue> workers_;
};

}  // namespace ui
