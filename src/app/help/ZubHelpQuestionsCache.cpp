#include "app/help/ZubHelpQuestionsCache.h"

#include <optional>
#include <utility>

#include "app/ZubJsonCache.h"
#include "platform/Json.h"
#include "platform/Preferences.h"

std::shared_ptr<ZubHelpQuestionsCache> ZubHelpQuestionsCache::create() {
  return std::make_shared<ZubHelpQuestionsCache>(Private{});
}

std::filesystem::path ZubHelpQuestionsCache::builtInPath() {
  return ZubJsonCache::builtInPath("questions");
}

std::filesystem::path ZubHelpQuestionsCache::cachePath() {
  return ZubJsonCache::cachePath("questions");
}

nlohmann::json ZubHelpQuestionsCache::categories() { return categories(builtInPath(), cachePath()); }

nlohmann::json ZubHelpQuestionsCache::categories(const std::filesystem::path& builtIn,
                                                 const std::filesystem::path& cached) {
  std::optional<nlohmann::json> chosen = ZubJsonCache::choose(builtIn, cached);
  if (!chosen) return nlohmann::json::array();
  const nlohmann::json* list = platform::Json::member(*chosen, "categories");
  if (list == nullptr || !list->is_array()) return nlohmann::json::array();
  return *list;
}

bool ZubHelpQuestionsCache::takeReply(const nlohmann::json& reply) {
  if (!reply.is_object()) return false;
  const nlohmann::json* list = platform::Json::member(reply, "categories");
  if (list == nullptr || !list->is_array() || list->empty()) return false;
  auto defaults = platform::Preferences::standard();
  int64_t version = ZubJsonCache::version(reply);
  if (version <= defaults->integerForKey(kVersionKey)) return false;
  ZubJsonCache::write(cachePath(), reply);
  defaults->setInteger(version, kVersionKey);
  ZubJsonCache::synchronize(*defaults);
  return true;
}

void ZubHelpQuestionsCache::refreshCachedQuestions() {
  if (!vordaClient_) {
    vordaClient_ = ZubVordaClient::create();
    vordaClient_->setDelegate(shared_from_this());
  }
  ++pending_;
  vordaClient_->sendRequestWithActivity(kActivity, nullptr);
}

void ZubHelpQuestionsCache::zubVordaClient(ZubVordaClient&, const nlohmann::json& reply) {
  takeReply(reply);
  finish();
}

void ZubHelpQuestionsCache::zubVordaClient(ZubVordaClient&, const platform::Error&) { finish(); }

void ZubHelpQuestionsCache::finish() {
  if (pending_ > 0) --pending_;
  if (pending_ == 0 && finished_) {
    std::function<void()> finished = std::move(finished_);
    finished_ = nullptr;
    finished();
  }
}
