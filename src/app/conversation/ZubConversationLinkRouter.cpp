/*
 * Decides what a tapped link or a web search opens. A link in an answer is split by scheme: entity
 * links are decoded and become a "tel:" URL if they hold a phone number, while other links go on
 * unchanged. Search URLs are built from an address in the environment. All paths end in openURL,
 * which drops an absent URL, so the builders can report failure simply by returning nothing.
 */
#include "app/conversation/ZubConversationLinkRouter.h"

#include <cstdlib>
#include <string_view>

#include "app/ZubURLHandler.h"
#include "platform/PercentEncoding.h"
#include "ui/text/HtmlRenderer.h"

namespace {

constexpr std::string_view kEntityScheme = "obid";

bool isPhoneCharacter(char c) {
  return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || c == '.' || c == '(' ||
         c == ')';
}

bool isPhoneNumber(std::string_view text) {
  // Requiring a digit turns away empty text and bare punctuation: "+1 (20)" passes, "()-" does
  // not.
  bool digit = false;
  for (char c : text) {
    if (!isPhoneCharacter(c)) return false;
    digit = digit || (c >= '0' && c <= '9');
  }
  return digit;
}

}  // namespace

std::optional<platform::Url> ZubConversationLinkRouter::telURLForEntityLink(
    const platform::Url& url) {
  if (url.scheme() != kEntityScheme) return std::nullopt;
  // Percent escapes are the outer layer and come off first; an entity whose "&" is written as %26
  // would be missed in the other order.
  platform::Result<std::string> unescaped =
      platform::PercentEncoding::unescape(url.resourceSpecifier());
  if (!unescaped) return std::nullopt;
  std::string text = ui::HtmlRenderer::decodeEntities(unescaped.value());
  std::string_view opening = kPhoneOpening;
  std::string_view closing = kPhoneClosing;
  std::string_view view = text;
  // The opening ends and the closing starts with a quote, so a 19-character text could match both
  // with that quote shared. The size test demands at least 17 + 3 characters, which also keeps the
  // length below from wrapping.
  if (view.size() < opening.size() + closing.size() || !view.starts_with(opening) ||
      !view.ends_with(closing)) {
    return std::nullopt;
  }
  std::string_view number =
      view.substr(opening.size(), view.size() - opening.size() - closing.size());
  if (!isPhoneNumber(number)) return std::nullopt;
  platform::Result<platform::Url> tel =
      platform::Url::parse("tel:" + platform::PercentEncoding::escape(number));
  if (!tel) return std::nullopt;
  return std::move(tel).value();
}

std::string ZubConversationLinkRouter::searchServiceURL() {
  const char* setting = std::getenv(kSearchURLSetting);
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  return setting != nullptr ? setting : "";
}

bool ZubConversationLinkRouter::offersWebSearch() {
  platform::Result<platform::Url> service = platform::Url::parse(searchServiceURL());
  return service && (service->scheme() == "https" || service->scheme() == "http") &&
         !service->host().empty();
}

std::optional<platform::Url> ZubConversationLinkRouter::searchURLForInputText(
    const std::string& inputText) {
  if (!offersWebSearch()) return std::nullopt;
  // kSearchPath begins with "/", so slashes at the end of the setting are dropped to avoid
  // doubling it.
  std::string base = searchServiceURL();
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Escaping keeps an "&" or "#" in the question from ending the "q" value early.
  std::string text = base + kSearchPath + "?pc=" + kSearchPartnerCode + "&form=" + kSearchFormCode +
                     "&q=" + platform::PercentEncoding::escape(inputText);
  platform::Result<platform::Url> url = platform::Url::parse(text);
  if (!url) return std::nullopt;
  return std::move(url).value();
}

void ZubConversationLinkRouter::openURL(const std::optional<platform::Url>& url) {
  if (!url) return;
  if (auto handler = ZubURLHandler::shared()) handler->handleURL(url);
}

void ZubConversationLinkRouter::openEntityLink(const platform::Url& url) {
  openURL(telURLForEntityLink(url));
}

void ZubConversationLinkRouter::openAnswerLink(const platform::Url& url) {
  if (url.scheme() == kEntityScheme) {
    openEntityLink(url);
  } else {
    openURL(url);
  }
}
