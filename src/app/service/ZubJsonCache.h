#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace platform {
class Preferences;
}

// The shared rules of the documents that ship with the application and that the answer service
// may replace with newer ones (the help questions, the what's-new text): the shipped copy is the
// resource "data/<name>.json", a newer copy is cached per locale as
// "<caches>/JSONCache/<name>.<locale>.json". Any thread; callers serialise writes of one file.
class ZubJsonCache {
 public:
  static constexpr const char* kDirectoryName = "JSONCache";

  static std::filesystem::path builtInPath(const std::string& name);
  // The cache file of `name` for the current locale.
  static std::filesystem::path cachePath(const std::string& name);

  // The "version" of a document: a number or a decimal string; 0 when missing, of another kind
  // or when `document` is not an object.
  static int64_t version(const nlohmann::json& document);

  // The document to use. With a cache file that can be read: the built-in document when its
  // version is above the cached one (a document that does not parse counts as version 0),
  // otherwise the cached one, which is nothing when it does not parse. Without one: the built-in
  // document, or nothing when it does not parse.
  static std::optional<nlohmann::json> choose(const std::filesystem::path& builtIn,
                                              const std::filesystem::path& cached);

  // Writes `document` compactly and atomically at `path`, making its directory first. False,
  // with the reason logged, when the directory or the file cannot be written (the caches folder
  // is a file, the disk is full): an earlier file is then left as it was.
  static bool write(const std::filesystem::path& path, const nlohmann::json& document);
  // Synchronises `defaults`, logging a failure.
  static void synchronize(platform::Preferences& defaults);

  // Caches `reply` as the document `name` of the current locale when its version is above the one
  // stored under `versionKey` in the standard preferences: writes the file (see write()), then
  // lets `alsoStore` set more preferences, stores the version and synchronises. Returns whether it
  // was taken; a reply that is not newer changes nothing, and neither does one whose file could
  // not be written, so that the same version is fetched and written again later. The caller
  // checks the reply's content.
  static bool takeNewer(const std::string& name, const nlohmann::json& reply,
                        const std::string& versionKey,
                        const std::function<void(platform::Preferences&)>& alsoStore = nullptr);
};
