/*
 * Applies the shared cache rules to the what's-new document: reading takes the text from whichever
 * copy ZubJsonCache::choose() picks, and a reply from the service passes through takeReply()
 * before it may replace the cached copy.
 */
#include "app/service/ZubWhatsNewCache.h"

#include "app/service/ZubJsonCache.h"
#include "platform/Json.h"
#include "platform/Preferences.h"

namespace {

constexpr const char* kCacheName = "whatsnew";

}  // namespace

std::shared_ptr<ZubWhatsNewCache> ZubWhatsNewCache::create() {
  // The Private tag can be named only inside the class, yet leaves the constructor public as
  // std::make_shared needs, so objects are made here and shared_from_this() works.
  return std::make_shared<ZubWhatsNewCache>(Private{});
}

std::filesystem::path ZubWhatsNewCache::builtInPath() {
  return ZubJsonCache::builtInPath(kCacheName);
}

std::filesystem::path ZubWhatsNewCache::cachePath() { return ZubJsonCache::cachePath(kCacheName); }

std::optional<std::string> ZubWhatsNewCache::whatsNewText() {
  return whatsNewText(builtInPath(), cachePath());
}

std::optional<std::string> ZubWhatsNewCache::whatsNewText(const std::filesystem::path& builtIn,
                                                          const std::filesystem::path& cached) {
  std::optional<nlohmann::json> chosen = ZubJsonCache::choose(builtIn, cached);
  if (!chosen) return std::nullopt;
  const nlohmann::json* text = platform::Json::member(*chosen, "text");
  // No fallback to the other copy: if the chosen document lacks a text, the result is nothing.
  if (text == nullptr || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

bool ZubWhatsNewCache::takeReply(const nlohmann::json& reply) {
  if (!reply.is_object()) return false;
  const nlohmann::json* text = platform::Json::member(reply, "text");
  // Checked before the version, so a reply without a text cannot displace a usable document,
  // however high its version.
  if (text == nullptr || !text->is_string() || text->get_ref<const std::string&>().empty()) {
    return false;
  }
  return ZubJsonCache::takeNewer(
      kCacheName, reply, kVersionKey, [&](platform::Preferences& defaults) {
        // Runs only after the file has been written. A reply without "showWhatsNew" stores false
        // and so clears a true left by an earlier one.
        defaults.setBool(platform::Json::boolean(reply, "showWhatsNew").value_or(false),
                         kShowAtLaunchKey);
      });
}
