/*
 * Checks a tile address template once, when a source is made from it, and later fills in a tile's
 * numbers by plain text replacement. withTemplate goes from cheap text counts to a sample address,
 * which is parsed and then put through the HTTP client's own request check, so an unusable
 * template fails here and not at the first download.
 */
#include "ui/MapTileSource.h"

#include <algorithm>

#include "platform/HttpRequest.h"
#include "platform/Url.h"

namespace ui {
namespace {

platform::Error templateError(const std::string& why) {
  return platform::Error(MapTileSource::kErrorDomain, MapTileSource::kBadTemplate, why);
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string replaced(std::string text, const std::string& part, const std::string& by) {
  // The search goes on after the inserted text, so a replacement is not itself searched again.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + by.size())) {
    text.replace(at, part.size(), by);
  }
  return text;
}

}  // namespace

MapTileSource::MapTileSource(std::string urlTemplate, int maxZoom)
    : template_(std::move(urlTemplate)), maxZoom_(maxZoom) {}

MapTileSource::MapTileSource() : template_(kOpenStreetMapTemplate) {}

MapTileSource MapTileSource::openStreetMap() { return MapTileSource(); }

platform::Result<MapTileSource> MapTileSource::withTemplate(const std::string& urlTemplate,
                                                            int maxZoom) {
  for (const char* part : {"{z}", "{x}", "{y}"}) {
    if (occurrences(urlTemplate, part) != 1) {
      return templateError(std::string("the tile address must hold ") + part + " exactly once");
    }
  }
  // Each placeholder is known to occur once by now, which makes three opening and three closing
  // braces. An extra "{s}" would bring the count to eight, and urlForTile would leave it in the
  // address.
  const size_t braces = std::count(urlTemplate.begin(), urlTemplate.end(), '{') +
                        std::count(urlTemplate.begin(), urlTemplate.end(), '}');
  if (braces != 6) return templateError("the tile address holds braces other than {z}, {x}, {y}");
  if (maxZoom < 0 || maxZoom > MapTileKey::kMaxZoom) return templateError("no such zoom level");
  MapTileSource source(urlTemplate, maxZoom);
  std::string sample = source.urlForTile({3, 4, 5});
  auto url = platform::Url::parse(sample);
  if (!url || url->host().empty()) return templateError("not a web address: " + sample);
  platform::HttpRequest request;
  request.url = sample;
  if (auto refused = platform::validateHttpRequest(request)) {
    return templateError("not an address tiles may come from (https, or http on this machine): " +
                         sample);
  }
  return source;
}

std::string MapTileSource::urlForTile(const MapTileKey& key) const {
  std::string url = replaced(template_, "{z}", std::to_string(key.z));
  url = replaced(std::move(url), "{x}", std::to_string(key.x));
  return replaced(std::move(url), "{y}", std::to_string(key.y));
}

}  // namespace ui
