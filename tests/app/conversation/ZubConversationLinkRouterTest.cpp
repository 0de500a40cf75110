/*
 * Checks how the router turns entity links into telephone links, turns questions into search URLs,
 * and passes the resulting URLs to the shared URL handler. The first three tests compare returned
 * URLs as text, refusals being empty optionals. The search tests depend on a setting in the
 * environment, which they write before asking for a URL. The last test installs a recording
 * handler and reads back what arrived there, and in which order.
 */
#include "app/conversation/ZubConversationLinkRouter.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/RecordingURLHandler.h"
#include "app/ZubURLHandler.h"
#include "platform/PercentEncoding.h"
#include "platform/QueryString.h"
#include "support/ScopedEnvironment.h"

namespace {

using apptest::RecordingURLHandler;

// An entity link as answers carry it: "obid:" and the identifier, every reserved byte escaped.
platform::Url entityLink(const std::string& identifier) {
  return platform::Url::parse("obid:" + platform::PercentEncoding::escape(identifier)).value();
}

TEST(ZubConversationLinkRouterTest, OnlyAWholePhoneNumberEntityLinkBecomesATelephoneLink) {
  struct Case {
    std::string identifier;
    // Empty where no telephone link may come out at all, which is not the same as a link with an
    // empty number.
    std::optional<std::string> tel;
  } cases[] = {
      {"[phone number: [\"5551234\"]]", "tel:5551234"},
      {"[phone number: [\"+1 (555) 010-0.99\"]]", "tel:%2B1%20%28555%29%20010-0.99"},
      // HTML entities left in the identifier are decoded first.
      {"[phone number: [&quot;5551234&quot;]]", "tel:5551234"},
      // No closing, a closing cut short, or something after it.
      {"[phone number: [\"5551234", std::nullopt},
      {"[phone number: [\"5551234\"]", std::nullopt},
      {"[phone number: [\"5551234\"]]x", std::nullopt},
      {"[phone number: [\"\"]]", std::nullopt},
      {"[phone number: [\"]]", std::nullopt},
      // Only phone characters: no letters, separators of other parts, or a second opening.
      {"[phone number: [\"555;1234\"]]", std::nullopt},
      {"[phone number: [\"555\"]] [\"1234\"]]", std::nullopt},
      {"[phone number: [\"[phone number: [\"5551234\"]]", std::nullopt},
      {"[phone number: [\"555?x=1\"]]", std::nullopt},
      {"[phone number: [\"#31#5551234\"]]", std::nullopt},
      {"[phone number: [\"+ - ()\"]]", std::nullopt},
      // Any other entity.
      {"[eiffel_tower]", std::nullopt},
      {"", std::nullopt},
  };
  // In the second case the plus, the blanks and the parentheses come out as %2B, %20, %28 and %29,
  // while digits, hyphen and dot stay as they are.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    std::optional<platform::Url> tel =
        ZubConversationLinkRouter::telURLForEntityLink(entityLink(c.identifier));
    // Has to stop the test on a mismatch: after it, a present `tel` means a present `c.tel`, which
    // is dereferenced below.
    ASSERT_EQ(tel.has_value(), c.tel.has_value());
    if (tel) {
      EXPECT_EQ(tel->absoluteString(), *c.tel);
    }
  }
  // Other schemes are no entity links, whatever they hold.
  auto web = platform::Url::parse("https://x.org/%5Bphone%20number%3A%20%5B%22555%22%5D%5D");
  // Decoded, the path of this link reads as a complete phone number entity, so only its scheme can
  // be the reason for the refusal.
  EXPECT_FALSE(ZubConversationLinkRouter::telURLForEntityLink(web.value()));
  // A bad escape in the identifier is no phone number.
  EXPECT_FALSE(ZubConversationLinkRouter::telURLForEntityLink(
      platform::Url::parse("obid:%5Bphone%20number%3A%20%5B%22%FF%22%5D%5D").value()));
}

TEST(ZubConversationLinkRouterTest, SearchQuestionIsOneEscapedQueryValue) {
  testsupport::ScopedEnvironment environment;
  // Comes before the first question, because without this setting no URL is built and every case
  // would fail.
  environment.set(ZubConversationLinkRouter::kSearchURLSetting, "https://search.example");
  struct Case {
    std::string question;
    std::string q;  // as written in the URL
  } cases[] = {
      {"cats", "cats"},
      {"fish & chips", "fish%20%26%20chips"},
      {"1+1=2", "1%2B1%3D2"},
      {"C# or F#?", "C%23%20or%20F%23%3F"},
      {"caf\xC3\xA9 \xE6\x97\xA5", "caf%C3%A9%20%E6%97%A5"},
      {"100% &pc=evil", "100%25%20%26pc%3Devil"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    std::optional<platform::Url> url = ZubConversationLinkRouter::searchURLForInputText(c.question);
    ASSERT_TRUE(url);
    // Built from the router's own constants, so the codes can change without touching the table;
    // what stays fixed is the order pc, form, q and the escaping. In "100% &pc=evil" the ampersand
    // becomes %26 and the equals sign %3D, so the text stays inside q and adds no second pc.
    EXPECT_EQ(url->absoluteString(), std::string("https://search.example/search/search.aspx?pc=") +
                                         ZubConversationLinkRouter::kSearchPartnerCode + "&form=" +
                                         ZubConversationLinkRouter::kSearchFormCode + "&q=" + c.q);
    // A bare # from "C# or F#?" would start a fragment and end the query after the C.
    EXPECT_FALSE(url->hasFragment());
    // Read back, the query holds the three keys and the question unchanged.
    auto parts = platform::QueryString::parse(url->query());
    // Three even for the empty question, which keeps its q key with an empty value. The index 2
    // below relies on this count.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[2].first, "q");
    EXPECT_EQ(parts[2].second, c.question);
  }
}

TEST(ZubConversationLinkRouterTest, SearchServiceComesFromItsSetting) {
  testsupport::ScopedEnvironment environment;
  struct Case {
    // A null pointer means the variable is removed, as opposed to set to an empty text.
    const char* setting;
    std::optional<std::string> prefix;
  } cases[] = {
      {"https://search.example/", "https://search.example/search/search.aspx?"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/search/search.aspx?"},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"not a url", std::nullopt},
      {"https://", std::nullopt},
      // No built-in service: without the setting no search is offered.
      {"", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "unset");
    if (c.setting) {
      environment.set(ZubConversationLinkRouter::kSearchURLSetting, c.setting);
    } else {
      environment.unset(ZubConversationLinkRouter::kSearchURLSetting);
    }
    std::optional<platform::Url> url = ZubConversationLinkRouter::searchURLForInputText("cats");
    // The offer and the URL must agree for every setting, or a search could be offered that leads
    // nowhere.
    EXPECT_EQ(ZubConversationLinkRouter::offersWebSearch(), c.prefix.has_value());
    ASSERT_EQ(url.has_value(), c.prefix.has_value());
    if (url) {
      // Searching backwards from position 0 can match only at the start, so 0 means the URL begins
      // with the prefix. The first case shows that a trailing slash in the setting is not doubled.
      EXPECT_EQ(url->absoluteString().rfind(*c.prefix, 0), 0u) << url->absoluteString();
    }
  }
}

TEST(ZubConversationLinkRouterTest, AnswerLinksReachTheHandlerAndOtherEntityLinksDoNot) {
  // Created now but installed only after the first link was opened; that link is missing from the
  // record at the end, so it is not kept for later either.
  auto handler = std::make_shared<RecordingURLHandler>();
  // Without a handler nothing happens.
  ZubConversationLinkRouter::openAnswerLink(platform::Url::parse("https://x.org/").value());
  ZubURLHandler::setShared(handler);
  ZubConversationLinkRouter::openAnswerLink(platform::Url::parse("https://x.org/a").value());
  ZubConversationLinkRouter::openAnswerLink(entityLink("[eiffel_tower]"));
  ZubConversationLinkRouter::openAnswerLink(entityLink("[phone number: [\"5551234\"]]"));
  ZubConversationLinkRouter::openURL(std::nullopt);
  // The shared handler outlives a test, so it is taken out again; the local pointer still holds
  // the record.
  ZubURLHandler::setShared({});
  EXPECT_EQ(handler->routed, (std::vector<std::string>{"https://x.org/a", "tel:5551234"}));
}

}  // namespace
