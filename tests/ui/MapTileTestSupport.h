#pragma once

#include <charconv>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TilePainter.h"
#include "platform/HttpClient.h"
#include "support/TestHttpServer.h"
#include "ui/MapTileKey.h"
#include "ui/MapTileLoader.h"
#include "ui/MapTileSource.h"

namespace maptiletest {

// A tile service on the test server: GET "/t/Z/X/Y.png" answers the stand-in's test tile of z/x/y
// (one colour that encodes it), kept for a day; `reply` can answer otherwise per tile (a fault, a
// withheld tile, other headers). Any thread.
class TileServer {
 public:
  using Reply = std::function<std::optional<testsupport::ScriptedReply>(
      const ui::MapTileKey& key, const testsupport::RecordedRequest& request)>;

  TileServer() {
    server.setHandler([this](const testsupport::RecordedRequest& request) {
      std::optional<ui::MapTileKey> key = keyOf(request.path);
      if (!key) {
        testsupport::ScriptedReply missing;
        missing.status = 404;
        missing.body = "no such tile";
        return missing;
      }
      Reply custom;
      {
        std::lock_guard lock(mutex_);
        custom = reply_;
      }
      if (custom) {
        if (auto answered = custom(*key, request)) return *answered;
      }
      return tileReply(*key);
    });
    started = server.start();
  }

  // The test tile of `key` as a reply, with `headers` (by default kept for a day).
  static testsupport::ScriptedReply tileReply(
      const ui::MapTileKey& key, std::vector<std::pair<std::string, std::string>> headers = {
                                     {"Cache-Control", "max-age=86400"}}) {
    testsupport::ScriptedReply reply;
    reply.body = standin::TilePainter::testTile(key);
    reply.contentType = "image/png";
    reply.headers = std::move(headers);
    return reply;
  }

  void setReply(Reply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }

  std::string urlTemplate() const { return server.url("/t/{z}/{x}/{y}.png"); }
  std::string pathOf(const ui::MapTileKey& key) const { return "/t/" + key.text() + ".png"; }

  // The requests for `key`'s tile so far.
  std::vector<testsupport::RecordedRequest> requestsFor(const ui::MapTileKey& key) const {
    std::vector<testsupport::RecordedRequest> found;
    for (const auto& request : server.requests()) {
      if (request.path == pathOf(key)) found.push_back(request);
    }
    return found;
  }

  static std::optional<ui::MapTileKey> keyOf(const std::string& path) {
    if (path.rfind("/t/", 0) != 0 || path.size() < 8 || path.substr(path.size() - 4) != ".png") {
      return std::nullopt;
    }
    int numbers[3] = {0, 0, 0};
    const char* at = path.data() + 3;
    const char* end = path.data() + path.size() - 4;
    for (int i = 0; i < 3; ++i) {
      auto [stop, error] = std::from_chars(at, end, numbers[i]);
      if (error != std::errc() || (i < 2 && (stop == end || *stop != '/'))) return std::nullopt;
      at = stop + 1;
      if (i == 2 && stop != end) return std::nullopt;
    }
    return ui::MapTileKey{numbers[0], numbers[1], numbers[2]};
  }

  testsupport::TestHttpServer server;
  bool started = false;

 private:
  mutable std::mutex mutex_;
  Reply reply_;
};

// A loader for `server`'s tiles, cached in `directory`, fetching with `client`.
inline ui::MapTileLoader::Configuration loaderConfiguration(
    const TileServer& server, const std::filesystem::path& directory,
    std::shared_ptr<platform::HttpClient> client) {
  ui::MapTileLoader::Configuration configuration;
  configuration.source = *ui::MapTileSource::withTemplate(server.urlTemplate());
  configuration.client = std::move(client);
  configuration.diskDirectory = directory;
  configuration.userAgent = "ZubTest/2.5";
  return configuration;
}

// The test tile colour of `key` as Image::pixelAt gives it (premultiplied ARGB, opaque).
inline uint32_t colourOf(const ui::MapTileKey& key) {
  return standin::TilePainter::testColour(key);
}

}  // namespace maptiletest
