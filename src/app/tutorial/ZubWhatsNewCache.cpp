/*
 * Supplies the what's-new text from a built-in or cached JSON document and replaces the cached one
 * when a request brings a newer version. refreshCachedWhatsNew counts its requests in pending_; a
 * reply goes through takeReply, an error skips it, and both end in finish, which calls finished_
 * when none are left.
 */
#include "app/tutorial/ZubWhatsNewCache.h"

#include <utility>

#include "app/ZubJsonCache.h"
#include "platform/Json.h"
#include "platform/Preferences.h"

std::shared_ptr<ZubWhatsNewCache> ZubWhatsNewCache::create() {
  return std::make_shared<ZubWhatsNewCache>(Private{});
}

std::filesystem::path ZubWhatsNewCache::builtInPath() {
  return ZubJsonCache::builtInPath("whatsnew");
}

std::filesystem::path ZubWhatsNewCache::cachePath() { return ZubJsonCache::cachePath("whatsnew"); }

std::optional<std::string> ZubWhatsNewCache::whatsNewText() {
  return whatsNewText(builtInPath(), cachePath());
}

std::optional<std::string> ZubWhatsNewCache::whatsNewText(const std::filesystem::path& builtIn,
                                                          const std::filesystem::path& cached) {
  std::optional<nlohmann::json> chosen = ZubJsonCache::choose(builtIn, cached);
  // No document, or one whose text is missing or not a string, gives no text.
  if (!chosen) return std::nullopt;
  const nlohmann::json* text = platform::Json::member(*chosen, "text");
  if (text == nullptr || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

bool ZubWhatsNewCache::takeReply(const nlohmann::json& reply) {
  if (!reply.is_object()) return false;
  const nlohmann::json* text = platform::Json::member(reply, "text");
  if (text == nullptr || !text->is_string() || text->get_ref<const std::string&>().empty()) {
    return false;
  }
  auto defaults = platform::Preferences::standard();
  int64_t version = ZubJsonCache::version(reply);
  // Only a higher version is taken: with 5 stored, a reply of 5 is refused and 6 accepted.
  if (version <= defaults->integerForKey(kVersionKey)) return false;
  ZubJsonCache::write(cachePath(), reply);
  defaults->setBool(platform::Json::boolean(reply, "showWhatsNew").value_or(false),
                    kShowAtLaunchKey);
  // Stored after the document, so an interruption before this point lets the same reply be taken
  // again.
  defaults->setInteger(version, kVersionKey);
  ZubJsonCache::synchronize(*defaults);
  return true;
}

void ZubWhatsNewCache::refreshCachedWhatsNew() {
  if (!vordaClient_) {
    vordaClient_ = ZubVordaClient::create();
    vordaClient_->setDelegate(shared_from_this());
  }
  // Counted before sending, so a reply arriving during the call is still matched.
  ++pending_;
  vordaClient_->sendRequestWithActivity(kActivity, nullptr);
}

void ZubWhatsNewCache::zubVordaClient(ZubVordaClient&, const nlohmann::json& reply) {
  takeReply(reply);
  finish();
}

void ZubWhatsNewCache::zubVordaClient(ZubVordaClient&, const platform::Error&) { finish(); }

void ZubWhatsNewCache::finish() {
  if (pending_ > 0) --pending_;
  if (pending_ == 0 && finished_) {
    // Moved out and cleared before the call, so it runs once and may install a successor.
    std::function<void()> finished = std::move(finished_);
    finished_ = nullptr;
    finished();
  }
}
