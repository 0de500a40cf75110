/*
 * Answers tile requests by matching the path, turning its three numbers into a checked key and
 * handing that to a TilePainter function. Both routes share one handler and differ in the painter
 * they pass. Handlers can run on several pool threads at once, so mutex_ guards the request log
 * they share.
 */
#include "TileService.h"

#include <httplib.h>

#include <charconv>
#include <optional>

#include "TilePainter.h"
#include "ui/MapTileKey.h"

namespace standin {
namespace {

constexpr size_t kMaxKept = 10000;

// The whole text must be a number that fits an int: "12a" and "99999999999" both give nullopt, not
// a partial or wrapped value.
std::optional<int> number(const std::string& text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The tile the route's three numbers name, when it is one of the pyramid.
std::optional<ui::MapTileKey> tileOf(const httplib::Request& request) {
  // The whole path plus the three captured groups.
  if (request.matches.size() != 4) return std::nullopt;
  auto z = number(request.matches[1]);
  auto x = number(request.matches[2]);
  auto y = number(request.matches[3]);
  if (!z || !x || !y) return std::nullopt;
  ui::MapTileKey key{*z, *x, *y};
  if (!key.isValid()) return std::nullopt;
  return key;
}

}  // namespace

TileService::TileService(StandinServer& server) {
  auto route = [this](std::string (*paint)(const ui::MapTileKey&)) {
    // Holds `this`, so the service must outlive the serving.
    return [this, paint](const httplib::Request& request, httplib::Response& response) {
      // Recorded before the key is checked, so 404s are logged too.
      record({request.path, request.get_header_value("User-Agent")});
      std::optional<ui::MapTileKey> key = tileOf(request);
      if (!key) {
        response.status = 404;
        response.set_content("no such tile\n", "text/plain");
        return;
      }
      response.set_header("Cache-Control", kCacheControl);
      response.set_content(paint(*key), "image/png");
    };
  };
  const std::string path = kPath;
  server.router().Get(path + R"(/test/(\d+)/(\d+)/(\d+)\.png)", route(&TilePainter::testTile));
  server.router().Get(path + R"(/(\d+)/(\d+)/(\d+)\.png)", route(&TilePainter::standinTile));
}

std::string TileService::urlTemplate(const StandinServer& server) {
  // Needs a started server: until then the port is 0.
  return server.url(std::string(kPath) + "/{z}/{x}/{y}.png");
}

std::string TileService::testUrlTemplate(const StandinServer& server) {
  return server.url(std::string(kPath) + "/test/{z}/{x}/{y}.png");
}

std::vector<TileService::Request> TileService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TileService::record(Request request) {
  std::lock_guard lock(mutex_);
  if (requests_.size() >= kMaxKept) requests_.erase(requests_.begin());
  requests_.push_back(std::move(request));
}

}  // namespace standin
