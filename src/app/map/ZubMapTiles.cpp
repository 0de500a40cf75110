/*
 * Turns the tile setting into a tile source and wraps that source in a loader with its own disk
 * folder and User-Agent; a setting that yields no source is logged and gives a null loader.
 */
#include "app/map/ZubMapTiles.h"

#include <cstdlib>

#include "app/metrics/ZubMetricsManager.h"
#include "platform/Log.h"
#include "platform/Paths.h"

platform::Result<ui::MapTileSource> ZubMapTiles::sourceForSetting(const char* setting) {
  // The null test must come first: getenv gives null for an unset variable, and reading its first
  // character would be undefined.
  if (setting == nullptr || *setting == '\0') return ui::MapTileSource::openStreetMap();
  return ui::MapTileSource::withTemplate(setting);
}

std::string ZubMapTiles::userAgent() {
  return "Zub/" + ZubMetricsManager::bundleVersion() + " (Linux; question-answering assistant)";
}

std::shared_ptr<ui::MapTileLoader> ZubMapTiles::makeLoader() {
  auto source = sourceForSetting(std::getenv(kSetting));
  if (!source) {
    ZUB_LOG_ERROR("%s cannot be used: %s", kSetting, source.error().description.c_str());
    return nullptr;
  }
  ui::MapTileLoader::Configuration configuration;
  configuration.source = *source;
  configuration.diskDirectory = platform::Paths::cachesDirectory() / kCacheFolder;
  configuration.userAgent = userAgent();
  return ui::MapTileLoader::create(std::move(configuration));
}
