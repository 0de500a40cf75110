#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/HttpHeaders.h"

namespace ui {

// How long a downloaded map tile may be used before the tile service is asked again: the reply's
// own freshness ("Cache-Control: max-age" less "Age", else "Expires" less "Date"), but never less
// than a minimum, so that a map service is not asked for the same tile more than its usage policy
// allows. Any thread.
//
//   int64_t until = MapTileExpiry::expiresMillis(reply.headers, platform::nowMillis(), 7 * 86400);
class MapTileExpiry {
 public:
  // Wall-clock milliseconds until which a tile received at `nowMillis` with `headers` is fresh.
  static int64_t expiresMillis(const platform::HttpHeaders& headers, int64_t nowMillis,
                               double minimumSeconds);
  // The seconds of freshness the headers give, or nothing when they give none.
  static std::optional<double> freshSeconds(const platform::HttpHeaders& headers);
  // Milliseconds since 1970 of an HTTP date in its standard form ("Sun, 06 Nov 1994 08:49:37
  // GMT"); nothing for anything else.
  static std::optional<int64_t> parseHttpDate(std::string_view text);
};

}  // namespace ui
