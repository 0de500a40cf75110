#pragma once

#include <optional>
#include <string>

#include "platform/Url.h"

// Turns what the user taps in the conversation into the URL that the main screen's link routing
// (ZubURLHandler) receives: links in answers and by-the-way texts, entity links that name a
// phone number, and the web search for a question. The URL builders are pure; open* hands a URL
// to the registered handler (nothing happens while none is registered). Main loop only.
//
//   ZubConversationLinkRouter::openEntityLink(*url);        // "obid:..." -> "tel:..." or nothing
//   ZubConversationLinkRouter::openURL(
//       ZubConversationLinkRouter::searchURLForInputText(answer.inputText().value_or("")));
class ZubConversationLinkRouter {
 public:
  // The entity link text of a phone number: the opening, the number, the closing.
  static constexpr const char* kPhoneOpening = "[phone number: [\"";
  static constexpr const char* kPhoneClosing = "\"]]";
  // The web-search service: its address comes from ZUB_SEARCH_URL (scheme and host, e.g.
  // "https://search.example"; `zub --demo` sets the stand-in's); the path and partner codes are
  // fixed. There is no built-in service: without the setting no web search is offered.
  static constexpr const char* kSearchURLSetting = "ZUB_SEARCH_URL";
  static constexpr const char* kSearchPath = "/search/search.aspx";
  static constexpr const char* kSearchPartnerCode = "ZUBAPP";
  static constexpr const char* kSearchFormCode = "ZUBQA";

  // The "tel:" URL of an entity link ("obid:" + the escaped identifier) whose identifier, once
  // unescaped and with HTML entities decoded, is exactly the phone opening, a number of phone
  // characters (digits, at least one, and spaces, "+", "-", ".", "(", ")") and the closing.
  // The number is percent-escaped. Nothing for any other link.
  static std::optional<platform::Url> telURLForEntityLink(const platform::Url& url);
  // The web-search URL for a question: the service's address, kSearchPath and the query
  // "pc", "form" and "q" (the question, every reserved byte percent-escaped). Nothing without a
  // service, or when its address is not an http(s) URL with a host.
  static std::optional<platform::Url> searchURLForInputText(const std::string& inputText);
  // The configured web-search address; empty when none is set.
  static std::string searchServiceURL();
  // Whether a web search can be offered: a service is set, at an http(s) address with a host.
  static bool offersWebSearch();

  // Hands `url` to the main screen's link routing; nothing for no URL or no handler.
  static void openURL(const std::optional<platform::Url>& url);
  // An entity link that names a phone number opens its "tel:" URL; any other does nothing.
  static void openEntityLink(const platform::Url& url);
  // A link tapped in an answer: entity links as openEntityLink, every other link as openURL.
  static void openAnswerLink(const platform::Url& url);
};
