/*
 * Picks between the shipped and the cached copy of a JSON document by their version numbers, and
 * stores newer replies. Reading goes through contents() and parsed(), which turn each failure into
 * nothing, so choose() only has to compare versions. Storing goes through takeNewer(), which ties
 * the cache file to a version held in the preferences; the class itself holds no state.
 */
#include "app/service/ZubJsonCache.h"

#include "platform/AtomicFile.h"
#include "platform/Json.h"
#include "platform/Locale.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/Resources.h"

namespace {

// The parsed document at `path`; nothing when it cannot be read or does not parse.
std::optional<nlohmann::json> parsed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  platform::Result<nlohmann::json> document = platform::Json::parse(*text);
  if (!document) return std::nullopt;
  return std::move(*document);
}

std::optional<std::string> contents(const std::filesystem::path& path) {
  // An empty path counts as a missing file, so choose() can be called without a cached copy.
  if (path.empty()) return std::nullopt;
  platform::Result<std::string> text = platform::AtomicFile::read(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::filesystem::path ZubJsonCache::builtInPath(const std::string& name) {
  return platform::Resources::path(std::filesystem::path("data") / (name + ".json"));
}

std::filesystem::path ZubJsonCache::cachePath(const std::string& name) {
  // The locale is read on each call, so the path changes as soon as the current locale does.
  return platform::Paths::cachesDirectory() / kDirectoryName /
         (name + "." + platform::Locale::current().identifier() + ".json");
}

int64_t ZubJsonCache::version(const nlohmann::json& document) {
  if (!document.is_object()) return 0;
  return platform::Json::integer(document, "version").value_or(0);
}

std::optional<nlohmann::json> ZubJsonCache::choose(const std::filesystem::path& builtIn,
                                                   const std::filesystem::path& cached) {
  std::optional<std::string> cachedText = contents(cached);
  std::optional<nlohmann::json> shipped = parsed(contents(builtIn));
  // The test is on the text, not on the parsed result: a cache file that can be read but is
  // damaged still takes part below, as version 0.
  if (!cachedText) return shipped;
  std::optional<nlohmann::json> cache = parsed(cachedText);
  int64_t shippedVersion = shipped ? version(*shipped) : 0;
  int64_t cachedVersion = cache ? version(*cache) : 0;
  // Built-in 4 against cached 3 gives the built-in one; 3 against 3 gives the cached one. A
  // damaged cache file loses to built-in version 1, but against a built-in document without a
  // version it is 0 against 0, and the result is nothing.
  if (shippedVersion > cachedVersion) return shipped;
  return cache;
}

bool ZubJsonCache::write(const std::filesystem::path& path, const nlohmann::json& document) {
  if (!platform::Paths::ensureDirectory(path.parent_path())) {
    ZUB_LOG_ERROR("ZubJsonCache: cannot make the folder %s", path.parent_path().c_str());
    return false;
  }
  // The call gives an error on failure, so entering this branch means that nothing was written.
  // Mode 0600 lets only the owning user read and write the file.
  if (auto error = platform::AtomicFile::write(path, platform::Json::serialize(document), 0600)) {
    ZUB_LOG_ERROR("ZubJsonCache: %s", error->toString().c_str());
    return false;
  }
  return true;
}

void ZubJsonCache::synchronize(platform::Preferences& defaults) {
  if (auto error = defaults.synchronize()) {
    ZUB_LOG_ERROR("ZubJsonCache: %s", error->toString().c_str());
  }
}

bool ZubJsonCache::takeNewer(const std::string& name, const nlohmann::json& reply,
                             const std::string& versionKey,
                             const std::function<void(platform::Preferences&)>& alsoStore) {
  auto defaults = platform::Preferences::standard();
  int64_t replyVersion = version(reply);
  // A reply without a usable version counts as 0, which passes only if the stored number is
  // negative.
  if (replyVersion <= defaults->integerForKey(versionKey)) return false;
  // The file comes before the version. The other way round, a failed write would leave the new
  // version stored, and the same reply would be refused from then on.
  if (!write(cachePath(name), reply)) return false;
  if (alsoStore) alsoStore(*defaults);
  defaults->setInteger(replyVersion, versionKey);
  synchronize(*defaults);
  return true;
}
