/*
 * Supplies the help categories from the built-in or the cached "questions" file and offers newer
 * replies to that cache. ZubJsonCache chooses and stores; the code here checks the shape of the
 * data on the way in and out.
 */
#include "app/help/ZubHelpQuestionsCache.h"

#include <optional>

#include "app/ZubJsonCache.h"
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
  // A missing file and a malformed one look alike to callers: both give an empty array.
  if (!chosen) return nlohmann::json::array();
  const nlohmann::json* list = platform::Json::member(*chosen, "categories");
  if (list == nullptr || !list->is_array()) return nlohmann::json::array();
  return *list;
}

bool ZubHelpQuestionsCache::takeReply(const nlohmann::json& reply) {
  if (!reply.is_object()) return false;
  const nlohmann::json* list = platform::Json::member(reply, "categories");
  // An empty list is turned away as well, so such a reply cannot take the place of categories that
  // can be shown.
  if (list == nullptr || !list->is_array() || list->empty()) return false;
  return ZubJsonCache::takeNewer(kCacheName, reply, kVersionKey);
}
