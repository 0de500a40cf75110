/*
 * Brings wanted tiles into the memory cache by way of the disk cache and the tile service, and
 * tells the clients' observers. A load in loads_ goes through stages: a disk read, waiting,
 * downloading, then decoding; a fresh disk copy ends it early. pump() decides what starts next and
 * is run again when the wanted list changes, when a load moves on and when a retry falls due.
 * Shared state is touched on the main loop, while worker jobs get copies and post their outcome
 * back. Serial numbers tell a current load from a cancelled one for the same key, and failures
 * feed a common back-off.
 */
#include "ui/MapTileLoader.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/WeakCall.h"
#include "ui/ImageDecoder.h"
#include "ui/MapTileExpiry.h"

namespace ui {
namespace {

// The domain matters as well as the text: downloadEnded() takes an error in this domain for the
// tile's own fault.
platform::Error loaderError(long code, const std::string& description) {
  return platform::Error(MapTileLoader::kErrorDomain, code, description);
}

// More failed tiles than this are not remembered (the oldest retry times are forgotten).
constexpr size_t kMaxRemembered = 4096;

}  // namespace

// Collects one download on the main loop, stopping it as soon as it is known to be too long.
class MapTileLoader::Fetch : public platform::HttpTaskDelegate {
 public:
  Fetch(std::weak_ptr<MapTileLoader> loader, MapTileKey key, uint64_t serial, size_t maxBytes)
      : loader_(std::move(loader)), key_(key), serial_(serial), maxBytes_(maxBytes) {}

  void didReceiveResponse(platform::HttpTask& task,
                          const platform::HttpResponse& response) override {
    reply_.response = response;
    if (auto length = response.headers.value("Content-Length")) {
      // A missing or unreadable length is let through here; didReceiveData() still counts what
      // really arrives.
      unsigned long long announced = 0;
      auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), announced);
      if (ec == std::errc() && announced > maxBytes_) tooLarge(task);
    }
  }
  void didReceiveData(platform::HttpTask& task, const std::string& data) override {
    if (ended_) return;
    // Checked before appending, so the body stays within the limit: with 900 bytes held and a
    // limit of 1000, another 200 end the download. Exactly maxBytes_ is allowed.
    if (reply_.body.size() + data.size() > maxBytes_) {
      tooLarge(task);
      return;
    }
    reply_.body += data;
  }
  void didFinish(platform::HttpTask&) override { end(std::move(reply_)); }
  void didFail(platform::HttpTask&, const platform::Error& error) override { end(error); }

 private:
  void tooLarge(platform::HttpTask& task) {
    task.cancel();
    end(loaderError(kTooLarge, "the tile is larger than " + std::to_string(maxBytes_) + " bytes"));
  }
  // The first ending wins. After tooLarge() has reported, a didFinish() or didFail() from the
  // cancelled task does nothing.
  void end(platform::Result<platform::HttpReply> result) {
    if (ended_) return;
    ended_ = true;
    if (auto loader = loader_.lock()) loader->downloadEnded(key_, serial_, std::move(result));
  }

  // Weak, so that a running download does not keep the loader alive.
  std::weak_ptr<MapTileLoader> loader_;
  MapTileKey key_;
  uint64_t serial_;
  size_t maxBytes_;
  platform::HttpReply reply_;
  bool ended_ = false;
};

std::shared_ptr<MapTileLoader> MapTileLoader::create(Configuration configuration) {
  return std::shared_ptr<MapTileLoader>(new MapTileLoader(std::move(configuration)));
}

// The other members are built from configuration_, not from the moved-from parameter, so
// configuration_ must stay declared before them.
MapTileLoader::MapTileLoader(Configuration configuration)
    : configuration_(std::move(configuration)),
      client_(configuration_.client ? configuration_.client : platform::HttpClient::shared()),
      memory_(configuration_.memoryCapacityBytes),
      disk_(std::make_shared<MapTileDiskCache>(configuration_.diskDirectory.empty()
                                                   ? platform::Paths::cachesDirectory() / "MapTiles"
                                                   : configuration_.diskDirectory,
                                               configuration_.diskCapacityBytes)),
      workers_(std::make_unique<platform::OperationQueue>("map-tiles", 2)) {
  // With a limit of 0 the test in pump() would hold back every download.
  configuration_.maxConcurrentDownloads = std::max(configuration_.maxConcurrentDownloads, 1);
}

MapTileLoader::~MapTileLoader() {
  for (auto& [key, load] : loads_) cancel(load);
  if (retryTimer_) retryTimer_->cancel();
}

uint64_t MapTileLoader::addClient(std::weak_ptr<MapTileLoaderObserver> observer) {
  uint64_t id = nextSerial_++;
  clients_[id] = Client{std::move(observer), {}};
  return id;
}

void MapTileLoader::removeClient(uint64_t client) {
  if (clients_.erase(client) != 0) updateWanted();
}

void MapTileLoader::setWantedTiles(uint64_t client, const std::vector<MapTileKey>& keys) {
  auto found = clients_.find(client);
  if (found == clients_.end()) return;
  std::vector<MapTileKey> valid;
  valid.reserve(keys.size());
  for (const MapTileKey& key : keys) {
    if (key.isValid() && key.z <= configuration_.source.maxZoom()) valid.push_back(key);
  }
  // The comparison includes the order, because a new order changes which tile is downloaded first.
  // An unchanged list costs nothing further.
  if (valid == found->second.wanted) return;
  found->second.wanted = std::move(valid);
  updateWanted();
}

// Joins the clients' lists into one without repeats, a key keeping its first place: lists A, B and
// B, C give A, B, C. Loads outside the result are cancelled before pump() runs, so their download
// slots are free for it.
void MapTileLoader::updateWanted() {
  wanted_.clear();
  wantedSet_.clear();
  for (const auto& [id, client] : clients_) {
    for (const MapTileKey& key : client.wanted) {
      if (wantedSet_.insert(key).second) wanted_.push_back(key);
    }
  }
  for (auto it = loads_.begin(); it != loads_.end();) {
    if (wantedSet_.count(it->first) != 0) {
      ++it;
      continue;
    }
    cancel(it->second);
    it = loads_.erase(it);
  }
  pump();
}

// Leaves the entry in loads_ for the caller to erase. The flag is shared with the worker job,
// which may still be queued and then returns without working.
void MapTileLoader::cancel(Load& load) {
  load.cancelled->store(true);
  if (load.task) {
    load.task->cancel();
    load.task.reset();
  }
  if (load.stage == Stage::Downloading) --downloads_;
  load.stage = Stage::Disk;  // counts no more as a download
}

void MapTileLoader::pump() {
  const double now = platform::nowSeconds();
  if (retryAt_.size() > kMaxRemembered) retryAt_.clear();
  // Once the times that have passed are gone, a key still found in retryAt_ below is one that has
  // to wait.
  for (auto it = retryAt_.begin(); it != retryAt_.end();) {
    it = it->second <= now ? retryAt_.erase(it) : std::next(it);
  }
  // While offline a single download at a time tries the service; the first success restores the
  // full limit through succeeded().
  const int limit = offline_ ? 1 : configuration_.maxConcurrentDownloads;
  // Downloads go in the order the tiles are wanted: a more wanted tile still being looked for on
  // disk keeps its place among the downloads.
  int ahead = 0;
  for (const MapTileKey& key : wanted_) {
    auto load = loads_.find(key);
    if (load == loads_.end()) {
      if (memory_.contains(key) || retryAt_.count(key) != 0) continue;
      Load& started = loads_[key];
      started.serial = nextSerial_++;
      startDisk(key, started);
      ++ahead;
      continue;
    }
    if (load->second.stage == Stage::Disk) ++ahead;
    if (load->second.stage != Stage::Waiting) continue;
    // With a limit of 4, two downloads running and one more wanted tile on disk, 2 + 1 leaves room
    // for one download; after it starts, 3 + 1 reaches the limit. During a pause nothing starts,
    // though disk reads go on.
    if (now < pausedUntil_ || static_cast<int>(downloads_) + ahead >= limit) continue;
    startDownload(key, load->second);
  }
}

void MapTileLoader::startDisk(const MapTileKey& key, Load& load) {
  load.stage = Stage::Disk;
  std::string url = configuration_.source.urlForTile(key);
  // The job owns what it uses, including a share of the disk cache, and reaches the loader through
  // the weak pointer back on the main loop.
  workers_->addOperation([weak = weak_from_this(), disk = disk_, cancelled = load.cancelled, key,
                          serial = load.serial, url, limits = limits()] {
    if (cancelled->load()) return;
    Outcome outcome;
    if (auto entry = disk->read(url)) {
      auto image = decodeTile(entry->data, limits);
      if (image) {
        outcome.image = *image;
        outcome.fresh = entry->expiresMillis > platform::nowMillis();
        outcome.etag = entry->etag;
        outcome.lastModified = entry->lastModified;
      } else {
        ZUB_LOG_WARNING("map tile %s: the cached copy is no tile; removed", key.text().c_str());
        // The outcome then stays empty, which diskEnded() treats like a tile not on disk, so it is
        // downloaded again.
        disk->remove(url);
      }
    }
    platform::RunLoop::main().post(
        platform::weakCall(weak, [key, serial, outcome = std::move(outcome)](MapTileLoader& self) {
          self.diskEnded(key, serial, outcome);
        }));
  });
}

void MapTileLoader::diskEnded(const MapTileKey& key, uint64_t serial, Outcome outcome) {
  auto load = loads_.find(key);
  // The key may have been dropped and wanted again meanwhile. If load 7 was cancelled and load 9
  // started, the late result of 7 must not end 9.
  if (load == loads_.end() || load->second.serial != serial) return;
  if (outcome.image && outcome.fresh) {
    loads_.erase(load);
    show(key, outcome.image);
    return;
  }
  // Not there, or stale: the service is asked (about the stale copy, which shows meanwhile).
  load->second.stage = Stage::Waiting;
  // The load is filled in before show(), whose observers may change the wanted tiles and so erase
  // it; the iterator is not used after that call.
  if (outcome.image) {
    load->second.stale = true;
    load->second.etag = outcome.etag;
    load->second.lastModified = outcome.lastModified;
    show(key, outcome.image);
  }
  pump();
}

void MapTileLoader::startDownload(const MapTileKey& key, Load& load) {
  platform::HttpRequest request;
  request.url = configuration_.source.urlForTile(key);
  request.timeoutSeconds = configuration_.timeoutSeconds;
  request.followRedirects = true;
  request.headers.set("User-Agent", configuration_.userAgent);
  request.headers.set("Accept", "image/png, image/jpeg");
  // The conditional headers go out just when a stale copy has been decoded, so that a 304 answer
  // has a picture to refer to.
  if (load.stale && !load.etag.empty()) request.headers.set("If-None-Match", load.etag);
  if (load.stale && !load.lastModified.empty()) {
    request.headers.set("If-Modified-Since", load.lastModified);
  }
  // Stage and count change together, since cancel() takes one off downloads_ for a load in this
  // stage.
  load.stage = Stage::Downloading;
  ++downloads_;
  load.task = client_->start(request, std::make_shared<Fetch>(weak_from_this(), key, load.serial,
                                                              configuration_.maxTileBytes));
}

void MapTileLoader::downloadEnded(const MapTileKey& key, uint64_t serial,
                                  platform::Result<platform::HttpReply> reply) {
  auto found = loads_.find(key);
  if (found == loads_.end() || found->second.serial != serial) return;
  Load& load = found->second;
  load.task.reset();
  --downloads_;
  load.stage = Stage::Decoding;
  if (!reply) {
    // A tile too large is the tile's fault; anything else (no connection, a time-out) the
    // service's.
    bool tileFault = reply.error().domain == kErrorDomain;
    failed(key, reply.error(), !tileFault);
    return;
  }
  const long status = reply->response.statusCode;
  const int64_t expires = MapTileExpiry::expiresMillis(
      reply->response.headers, platform::nowMillis(), configuration_.minimumFreshSeconds);
  std::string etag = reply->response.headers.value("ETag").value_or("");
  std::string lastModified = reply->response.headers.value("Last-Modified").value_or("");
  const std::string url = configuration_.source.urlForTile(key);
  // The stale picture was shown by diskEnded(), so just its expiry and validators are renewed on
  // disk. A 304 without a stale copy falls through to the bad-status case below.
  if (status == 304 && load.stale) {
    workers_->addOperation([disk = disk_, url, expires, etag, lastModified] {
      disk->refresh(url, expires, etag, lastModified);
    });
    loads_.erase(found);
    succeeded(key);
    return;
  }
  // A 404 makes this tile wait; a 503 or a 429 also pauses the other downloads through
  // pausedUntil_.
  if (status != 200) {
    // Overload and server trouble are the service's; a refused tile (404, 403) is the tile's.
    bool serviceFailed = status == 429 || status >= 500;
    failed(key, loaderError(kBadStatus, "the tile service answered " + std::to_string(status)),
           serviceFailed);
    return;
  }
  workers_->addOperation(
      [weak = weak_from_this(), disk = disk_, cancelled = load.cancelled, key, serial, url,
       limits = limits(),
       entry = MapTileDiskCache::Entry{std::move(reply->body), expires, etag, lastModified}] {
        if (cancelled->load()) return;
        Outcome outcome;
        // Decoding comes before writing, so data that is no tile does not reach the disk. A failed
        // write is merely logged and the picture still shows.
        auto image = decodeTile(entry.data, limits);
        if (!image) {
          outcome.error = image.error();
        } else {
          outcome.image = *image;
          if (auto error = disk->write(url, entry)) {
            ZUB_LOG_WARNING("map tile %s not kept on disk: %s", key.text().c_str(),
                            error->description.c_str());
          }
        }
        platform::RunLoop::main().post(platform::weakCall(
            weak, [key, serial, outcome = std::move(outcome)](MapTileLoader& self) {
              self.decodeEnded(key, serial, outcome);
            }));
      });
}

void MapTileLoader::decodeEnded(const MapTileKey& key, uint64_t serial, Outcome outcome) {
  auto load = loads_.find(key);
  if (load == loads_.end() || load->second.serial != serial) return;
  if (!outcome.image) {
    // The service did answer, so no pause is set for the other tiles.
    failed(key, outcome.error.value_or(loaderError(kNotATile, "not a tile")), false);
    return;
  }
  // Erased before show(), as an observer may call back into the loader and should find this load
  // finished.
  loads_.erase(load);
  show(key, outcome.image);
  succeeded(key);
}

bool MapTileLoader::isWholePngOrJpeg(std::string_view data) {
  constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
  // The last chunk of every PNG: IEND, no data, and its fixed CRC.
  constexpr std::string_view kPngEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  // A PNG thus needs at least 8 + 12 bytes, and bytes after its last chunk make it fail. kPngEnd
  // is given its length because it starts with zero bytes, at which a plain literal would end,
  // leaving an empty text that matches any data.
  if (data.substr(0, kPngSignature.size()) == kPngSignature) {
    return data.size() >= kPngSignature.size() + kPngEnd.size() &&
           data.substr(data.size() - kPngEnd.size()) == kPngEnd;
  }
  // A JPEG starts with its start-of-image marker and ends with its end-of-image marker (some
  // writers pad a few bytes after it).
  if (data.size() < 4 || data.substr(0, 2) != "\xff\xd8") return false;
  // Searches up to 16 bytes at the end but not the first two: in 1000 bytes from offset 984, in 10
  // bytes from offset 2.
  std::string_view tail = data.substr(data.size() - std::min<size_t>(data.size() - 2, 16));
  return tail.find("\xff\xd9") != std::string_view::npos;
}

MapTileLoader::TileLimits MapTileLoader::limits() const {
  return {configuration_.maxTileBytes, configuration_.minTilePixels, configuration_.maxTilePixels,
          configuration_.decodedTilePixels};
}

// Runs on the worker threads, which is why the limits come as an argument rather than from the
// loader's configuration.
platform::Result<std::shared_ptr<Image>> MapTileLoader::decodeTile(const std::string& data,
                                                                   const TileLimits& limits) {
  ImageDecoder::Limits decoding;
  decoding.maxBytes = limits.maxBytes;
  decoding.maxSide = limits.maxPixels;
  // Widened before multiplying: a side of 50000 gives 2,500,000,000, more than a signed 32-bit
  // number holds.
  decoding.maxPixels = int64_t{limits.maxPixels} * limits.maxPixels;
  // Tiles are whole PNG or JPEG pictures: anything else (text, an error page, an SVG, another
  // format) is none, and neither is a picture cut short, which a decoder may still half show.
  if (!isWholePngOrJpeg(data)) return loaderError(kNotATile, "not a whole PNG or JPEG picture");
  // The header is read first so that a picture of the wrong size is turned away before its pixels
  // are decoded.
  std::optional<ImageDecoder::Header> header = ImageDecoder::readHeader(data);
  if (!header) return loaderError(kNotATile, "not a tile: no picture header");
  const int64_t width = header->width, height = header->height;
  if (width != height || width < limits.minPixels || width > limits.maxPixels) {
    return loaderError(kNotATile, "a picture of " + std::to_string(width) + " x " +
                                      std::to_string(height) + " pixels is no tile");
  }
  ImageDecoder::Options options;
  // With decodedPixels at 256 a tile of 512 pixels is decoded to 256 x 256, while one of 256 keeps
  // its size; 0 turns this off.
  if (limits.decodedPixels > 0 && width > limits.decodedPixels) {
    options.target = {double(limits.decodedPixels), double(limits.decodedPixels)};
  }
  auto image = ImageDecoder::decode(data, decoding, options);
  if (!image) return loaderError(kNotATile, "not a tile: " + image.error().description);
  return *image;
}

void MapTileLoader::show(const MapTileKey& key, std::shared_ptr<Image> image) {
  // Inserted before the observers hear of it, so that one drawing at once can find the picture.
  memory_.insert(key, std::move(image));
  // A copy: an observer may change the clients.
  std::vector<std::weak_ptr<MapTileLoaderObserver>> observers;
  for (const auto& [id, client] : clients_) observers.push_back(client.observer);
  for (const auto& weak : observers) {
    if (auto observer = weak.lock()) observer->mapTileLoaderDidLoadTile(key);
  }
}

// One success clears the failure count and the pause for the whole service, but other tiles keep
// their own retry times. The offline state is lifted before pump(), which reads it for its limit.
void MapTileLoader::succeeded(const MapTileKey& key) {
  retryAt_.erase(key);
  failures_ = 0;
  pausedUntil_ = 0;
  setOffline(false);
  pump();
}

void MapTileLoader::failed(const MapTileKey& key, const platform::Error& error,
                           bool serviceFailed) {
  ZUB_LOG_INFO("map tile %s: %s", key.text().c_str(), error.description.c_str());
  loads_.erase(key);
  ++failures_;
  // The delay doubles with each failure in a row, counted over all tiles: with retrySeconds 2 and
  // a maximum of 60 it runs 2, 4, 8, 16, 32, 60. The exponent stops at 20.
  const double delay =
      std::min(configuration_.retrySeconds * std::ldexp(1.0, std::min(failures_ - 1, 20)),
               configuration_.maxRetrySeconds);
  const double now = platform::nowSeconds();
  retryAt_[key] = now + delay;
  // The later time is kept, so a new failure cannot shorten a pause already set.
  if (serviceFailed) pausedUntil_ = std::max(pausedUntil_, now + delay);
  setOffline(true);
  scheduleRetry();
  pump();
}

void MapTileLoader::setOffline(bool offline) {
  if (offline_ == offline) return;
  offline_ = offline;
  std::vector<std::weak_ptr<MapTileLoaderObserver>> observers;
  for (const auto& [id, client] : clients_) observers.push_back(client.observer);
  for (const auto& weak : observers) {
    if (auto observer = weak.lock()) observer->mapTileLoaderDidChangeStatus();
  }
}

void MapTileLoader::scheduleRetry() {
  const double now = platform::nowSeconds();
  // Looks for the earliest moment worth waking for, 0 meaning none. At time 100, with a pause
  // until 130 and wanted tiles due at 110 and 150, that is 110; tiles nobody wants are passed
  // over.
  double due = pausedUntil_ > now ? pausedUntil_ : 0;
  for (const auto& [key, at] : retryAt_) {
    if (at > now && wantedSet_.count(key) != 0 && (due == 0 || at < due)) due = at;
  }
  if (due == 0) return;
  // A timer that fires sooner is kept, as retryDue() calls this again for whatever remains.
  if (retryTimer_ && !retryTimer_->isCancelled() && retryTimerAt_ <= due) return;
  if (retryTimer_) retryTimer_->cancel();
  retryTimerAt_ = due;
  retryTimer_ = platform::RunLoop::main().postAfter(
      due - now, platform::weakCall(weak_from_this(), &MapTileLoader::retryDue));
}

void MapTileLoader::retryDue() {
  // Cleared first: scheduleRetry() would otherwise take the timer that has just fired for one
  // still pending and set no new one.
  retryTimer_.reset();
  pump();
  scheduleRetry();
}

}  // namespace ui
