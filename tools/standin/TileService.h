#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "StandinServer.h"

namespace standin {

// The stand-in map tile service: GET "/tiles/Z/X/Y.png" answers the stand-in street map tile of
// that z/x/y (TilePainter::standinTile) and "/tiles/test/Z/X/Y.png" the test tile whose colour
// encodes it (TilePainter::testTile), each a PNG that may be kept for a week; a tile outside the
// pyramid is 404. Every request is kept with the User-Agent it came with. Any thread.
//
//   standin::StandinServer server;
//   standin::TileService tiles(server);
//   server.start();
//   setenv("ZUB_MAP_TILES", TileService::urlTemplate(server).c_str(), 1);
class TileService {
 public:
  static constexpr const char* kPath = "/tiles";
  static constexpr const char* kCacheControl = "max-age=604800";

  struct Request {
    std::string path;
    std::string userAgent;
  };

  // Registers the routes on the server.
  explicit TileService(StandinServer& server);

  // The URL templates of the stand-in tiles and of the test tiles.
  static std::string urlTemplate(const StandinServer& server);
  static std::string testUrlTemplate(const StandinServer& server);

  // The requests answered so far (the latest 10000), oldest first.
  std::vector<Request> requests() const;

 private:
  void record(Request request);

  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

}  // namespace standin
