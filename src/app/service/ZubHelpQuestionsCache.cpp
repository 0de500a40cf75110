/*
 * Picks the example questions to show from a shipped and a cached document, and stores newer ones
 * that the service sends. Choosing between the files and comparing versions is left to
 * ZubJsonCache; this code adds the check on the shape of "categories", applied both when reading
 * and before a reply is cached.
 */
#include "app/service/ZubHelpQuestionsCache.h"

#include <optional>

#include "app/service/ZubJsonCache.h"
#include "platform/Json.h"

namespace {

constexpr const char* kCacheName = "questions";

}  // namespace

std::shared_ptr<ZubHelpQuestionsCache> ZubHelpQuestionsCache::create() {
  return std::make_shared<ZubHelpQuestionsCache>(Private{});
}

std::filesystem::path ZubHelpQuestionsCache::builtInPath() {
  return ZubJsonCache::builtInPath(kCacheName);
}

std::filesystem::path ZubHelpQuestionsCache::cachePath() {
  return ZubJsonCache::cachePath(kCacheName);
}

nlohmann::json ZubHelpQuestionsCache::categories() {
  return categories(builtInPath(), cachePath());
}

nlohmann::json ZubHelpQuestionsCache::categories(const std::filesystem::path& builtIn,
                                                 const std::filesystem::path& cached) {
  std::optional<nlohmann::json> chosen = ZubJsonCache::choose(builtIn, cached);
  if (!chosen) return nlohmann::json::array();
  // The pointer leads into chosen, so the list is copied out before chosen goes away.
  if (const nlohmann::json* list = usableCategories(*chosen)) return *list;
  // A document whose categories are not all objects is not used: the shipped copy stands in for
  // such a cached one.
  const nlohmann::json* list = platform::Json::member(*chosen, "categories");
  // A missing or non-array "categories" ends here with an empty list; just an array holding a
  // non-object, such as [{}, 3], goes on to the shipped copy.
  if (list == nullptr || !list->is_array()) return nlohmann::json::array();
  std::optional<nlohmann::json> shipped = ZubJsonCache::choose(builtIn, std::filesystem::path());
  if (shipped) {
    if (const nlohmann::json* own = usableCategories(*shipped)) return *own;
  }
  return nlohmann::json::array();
}

// The result points into document and must not outlive it. An empty array counts as usable.
const nlohmann::json* ZubHelpQuestionsCache::usableCategories(const nlohmann::json& document) {
  if (!document.is_object()) return nullptr;
  const nlohmann::json* list = platform::Json::member(document, "categories");
  if (list == nullptr || !list->is_array()) return nullptr;
  for (const auto& category : *list) {
    if (!category.is_object()) return nullptr;
  }
  return list;
}

bool ZubHelpQuestionsCache::takeReply(const nlohmann::json& reply) {
  const nlohmann::json* list = usableCategories(reply);
  // Without the empty check, a reply with no categories could replace a filled list.
  if (list == nullptr || list->empty()) return false;
  return ZubJsonCache::takeNewer(kCacheName, reply, kVersionKey);
}
