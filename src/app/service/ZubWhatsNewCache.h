#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/service/ZubJsonCacheRefresher.h"

// The what's-new text of the tutorial: a document shipped with the application
// (resources data/whatsnew.json) and, when the answer service has sent a newer one, a cached copy
// per locale in the caches directory ("JSONCache/whatsnew.<locale>.json"). The version last cached
// is one preference for all locales ("ZubWhatsNewVersion"); the cached reply's "showWhatsNew"
// decides whether the main screen opens the tutorial on its what's-new page
// ("ZubWhatsNewShowAtLaunch").
//
//   auto refresher = ZubWhatsNewCache::create();   // keep it until finished() runs
//   refresher->setFinished([...] { ... });
//   refresher->refreshCachedWhatsNew();             // sends "WhatsNew"
//   std::optional<std::string> text = ZubWhatsNewCache::whatsNewText();
//
// Main loop only.
class ZubWhatsNewCache : public ZubJsonCacheRefresher {
  struct Private {};

 public:
  static constexpr const char* kVersionKey = "ZubWhatsNewVersion";
  static constexpr const char* kShowAtLaunchKey = "ZubWhatsNewShowAtLaunch";
  static constexpr const char* kActivity = "WhatsNew";

  static std::shared_ptr<ZubWhatsNewCache> create();
  explicit ZubWhatsNewCache(Private) : ZubJsonCacheRefresher(kActivity) {}

  // The shipped document.
  static std::filesystem::path builtInPath();
  // The cached document of the current locale (the directory is not created here).
  static std::filesystem::path cachePath();

  // The text to show: the cached document's, unless the built-in document's version is higher
  // (equal versions keep the cached one) or nothing is cached. Nothing when the chosen document
  // has no text or does not parse.
  static std::optional<std::string> whatsNewText();
  static std::optional<std::string> whatsNewText(const std::filesystem::path& builtIn,
                                                 const std::filesystem::path& cached);

  // Caches `reply` when its "text" is a non-empty string and its "version" (a number or a decimal
  // string) is above the stored version: writes the file atomically, stores "showWhatsNew" and the
  // version, synchronises the preferences. Returns whether it was taken; anything else changes
  // nothing.
  static bool takeReply(const nlohmann::json& reply);

  // Sends one "WhatsNew" request on this object's own transport client (made on first use).
  void refreshCachedWhatsNew() { sendRequest(); }

 private:
  void takeReplyFromService(const nlohmann::json& reply) override { takeReply(reply); }
};
