#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/service/ZubJsonCacheRefresher.h"

// The example questions of the help screens: one questions document ({"version", "categories":
// [{"title", "description", "questions": [...]}]}) shipped with the application (resources
// data/questions.json) and, when the answer service has sent a newer one, a cached copy per
// locale in the caches directory ("JSONCache/questions.<locale>.json"). The version last cached
// is one preference for all locales ("ZubQuestionsVersion").
//
//   nlohmann::json categories = ZubHelpQuestionsCache::categories();   // the panel's list
//   auto refresher = ZubHelpQuestionsCache::create();   // keep it until finished() runs
//   refresher->refreshCachedQuestions();                // sends "TutorialQuesions"
//
// Main loop only.
class ZubHelpQuestionsCache : public ZubJsonCacheRefresher {
  struct Private {};

 public:
  static constexpr const char* kVersionKey = "ZubQuestionsVersion";
  static constexpr const char* kActivity = "TutorialQuesions";

  static std::shared_ptr<ZubHelpQuestionsCache> create();
  explicit ZubHelpQuestionsCache(Private) : ZubJsonCacheRefresher(kActivity) {}

  static std::filesystem::path builtInPath();
  // The cached document of the current locale (the directory is not created here).
  static std::filesystem::path cachePath();

  // The "categories" of the document to use: the cached one, unless the shipped one's version is
  // higher (equal versions keep the cached one) or nothing is cached. A cached document whose
  // categories are not all objects is passed over for the shipped one. An empty array when the
  // chosen document does not parse or has no usable "categories" array.
  static nlohmann::json categories();
  static nlohmann::json categories(const std::filesystem::path& builtIn,
                                   const std::filesystem::path& cached);

  // The "categories" of `document` when it is an array of objects only; null otherwise.
  static const nlohmann::json* usableCategories(const nlohmann::json& document);

  // Caches `reply` when its "categories" is an array of at least one element, all objects, and its
  // "version" is above the stored version: writes the file atomically, stores the version,
  // synchronises the preferences. Returns whether it was taken; anything else changes nothing.
  static bool takeReply(const nlohmann::json& reply);

  // Sends one "TutorialQuesions" request on this object's own transport client (made on first
  // use).
  void refreshCachedQuestions() { sendRequest(); }

 private:
  void takeReplyFromService(const nlohmann::json& reply) override { takeReply(reply); }
};
