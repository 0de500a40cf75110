#pragma once

#include <string>

#include "platform/Error.h"
#include "ui/MapTileKey.h"

namespace ui {

// Where a map's tiles come from: a tile service's URL template with "{z}", "{x}" and "{y}" standing
// for the tile's zoom and numbers, the deepest zoom it serves, and the credit line the map shows
// for it with the page that line opens. The default is OpenStreetMap's public tile service. An
// immutable value; any thread.
//
//   auto source = MapTileSource::withTemplate("https://tiles.example.org/{z}/{x}/{y}.png");
//   if (!source) report(source.error());
//   std::string url = source->urlForTile({14, 8186, 5448});
class MapTileSource {
 public:
  static constexpr const char* kErrorDomain = "ui.maptiles";
  enum Code : long { kBadTemplate = 1 };

  static constexpr const char* kOpenStreetMapTemplate =
      "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
  static constexpr const char* kOpenStreetMapAttribution = "\u00a9 OpenStreetMap contributors";
  static constexpr const char* kOpenStreetMapCopyrightURL =
      "https://www.openstreetmap.org/copyright";
  // The deepest zoom of OpenStreetMap's tiles, and of a template's unless set otherwise.
  static constexpr int kDefaultMaxZoom = 19;

  // OpenStreetMap's public tile service (also what a source made without a template is).
  MapTileSource();
  static MapTileSource openStreetMap();
  // A tile service of OpenStreetMap data at `urlTemplate`, credited as OpenStreetMap's. Fails
  // (kBadTemplate, saying why) unless the template holds each of "{z}", "{x}" and "{y}" exactly
  // once, no other braces, and with numbers in their place is an address the HTTP client sends
  // to (https, or plain http on this machine).
  static platform::Result<MapTileSource> withTemplate(const std::string& urlTemplate,
                                                      int maxZoom = kDefaultMaxZoom);

  const std::string& urlTemplate() const { return template_; }
  int maxZoom() const { return maxZoom_; }
  const std::string& attribution() const { return attribution_; }
  const std::string& attributionURL() const { return attributionURL_; }

  // The template with the tile's numbers in place.
  std::string urlForTile(const MapTileKey& key) const;

 private:
  MapTileSource(std::string urlTemplate, int maxZoom);

  std::string template_;
  int maxZoom_ = kDefaultMaxZoom;
  std::string attribution_ = kOpenStreetMapAttribution;
  std::string attributionURL_ = kOpenStreetMapCopyrightURL;
};

}  // namespace ui
