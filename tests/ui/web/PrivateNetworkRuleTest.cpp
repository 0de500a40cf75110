// Whether a page may send a request, by where its host and the request's host resolve: a table
// of pages and requests over a resolver of the test's own, what is asked of the resolver (and
// what is remembered), and a resolver that gives no answer.
#include "ui/web/PrivateNetworkRule.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ui {
namespace {

using Outcome = HostLookup::Outcome;

class PrivateNetworkRuleTest : public testing::Test {
 protected:
  PrivateNetworkRule makeRule() {
    return PrivateNetworkRule(
        [this](const std::string& host) {
          asked.push_back(host);
          auto found = names.find(host);
          if (found == names.end()) return HostLookup{Outcome::NotFound, {}};
          if (found->second.empty()) return HostLookup{Outcome::Unanswered, {}};
          return HostLookup{Outcome::Found, found->second};
        },
        [this] { return now; });
  }

  // An empty list: the resolver gives no answer for the name.
  std::map<std::string, std::vector<std::string>> names = {
      {"example.org", {"93.184.216.34", "2606:2800:220:1::1"}},
      {"router.lan", {"192.168.1.1"}},
      {"rebound.example", {"93.184.216.34", "127.0.0.1"}},
      {"lan-and-world.example", {"192.168.1.5", "2001:db8::5"}},
      {"127.0.0.1.nip.example", {"127.0.0.1"}},
      {"silent.example", {}},
  };
  std::vector<std::string> asked;
  double now = 0;
};

TEST_F(PrivateNetworkRuleTest, APageReachesWhatIsAtLeastAsPublicAsItsOwnAddress) {
  struct Case {
    const char* page;
    const char* request;
    bool allowed;
  };
  const Case cases[] = {
      // A public page: the public internet only.
      {"https://example.org/", "https://example.org/style.css", true},
      {"https://example.org/", "http://93.184.216.34/", true},
      {"https://example.org/", "http://127.0.0.1:631/admin", false},
      {"https://example.org/", "http://[::1]:8080/", false},
      {"https://example.org/", "http://0.0.0.0:8080/", false},
      {"https://example.org/", "http://localhost:8080/", false},
      {"https://example.org/", "http://api.localhost/", false},
      {"https://example.org/", "http://127.0.0.1.nip.example/", false},
      {"https://example.org/", "ws://127.0.0.1:9222/devtools", false},
      {"https://example.org/", "wss://[::ffff:7f00:1]/", false},
      {"https://example.org/", "http://router.lan/apply.cgi", false},
      {"https://example.org/", "http://192.168.1.1/", false},
      {"https://example.org/", "http://[fe80::1]/", false},
      // A name that leads both out and back here counts by its most private address.
      {"https://example.org/", "http://rebound.example/", false},
      // A page of a name with a public address counts as public.
      {"http://lan-and-world.example/", "http://router.lan/", false},
      {"http://rebound.example/", "http://127.0.0.1/", false},
      // A page of a local network: not this machine.
      {"http://192.168.1.1/", "http://192.168.1.20/", true},
      {"http://router.lan/", "http://10.0.0.1/", true},
      {"http://router.lan/", "https://example.org/", true},
      {"http://router.lan/", "http://127.0.0.1/", false},
      {"http://[fd00::2]:8080/", "http://localhost/", false},
      // A page of this machine reaches everything.
      {"http://127.0.0.1:8000/", "http://127.0.0.1:631/", true},
      {"http://localhost:8000/", "http://192.168.1.1/", true},
      {"http://[::1]/", "https://example.org/", true},
      // Requests that travel no network are the engine's to judge.
      {"https://example.org/", "data:text/plain,hello", true},
      {"https://example.org/", "blob:https://example.org/3b2c", true},
      {"https://example.org/", "about:blank", true},
      // A page of no network address counts as public.
      {"about:blank", "http://127.0.0.1/", false},
      {"about:blank", "https://example.org/", true},
      {"file:///tmp/page.html", "http://192.168.1.1/", false},
      {"", "http://127.0.0.1/", false},
      // A name that does not resolve, or that the resolver gave no answer for, is not let
      // through: it may resolve when the connection is made.
      {"https://example.org/", "http://nowhere.example/", false},
      {"https://example.org/", "http://silent.example/", false},
      {"http://silent.example/", "http://192.168.1.1/", false},
      // A network address that cannot be read.
      {"https://example.org/", "http://[::1/", false},
      {"https://example.org/", "not a url", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " -> " + c.request);
    PrivateNetworkRule rule = makeRule();
    EXPECT_EQ(rule.allows(c.page, c.request), c.allowed);
  }
}

TEST_F(PrivateNetworkRuleTest, LiteralsAndThisMachineCostNoLookupAndNamesOneAWhile) {
  PrivateNetworkRule rule = makeRule();
  EXPECT_TRUE(rule.allows("http://127.0.0.1:8000/", "https://example.org/"));
  EXPECT_TRUE(rule.allows("http://localhost/", "http://router.lan/"));
  EXPECT_FALSE(rule.allows("http://[2001:db8::1]/", "http://10.0.0.1/"));
  EXPECT_TRUE(asked.empty()) << testing::PrintToString(asked);

  AddressSpace page = rule.pageSpace("https://example.org/");
  EXPECT_EQ(page, AddressSpace::Public);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(rule.allows(page, "https://example.org/image" + std::to_string(i) + ".png"));
    EXPECT_FALSE(rule.allows(page, "http://router.lan/"));
    EXPECT_FALSE(rule.allows(page, "http://nowhere.example/"));
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"example.org", "router.lan", "nowhere.example"}));

  // A while later the names are asked again: the router has moved out into the world.
  now += PrivateNetworkRule::kRememberSeconds;
  names["router.lan"] = {"203.0.113.9"};
  EXPECT_TRUE(rule.allows(page, "http://router.lan/"));
  EXPECT_EQ(asked.back(), "router.lan");
}

TEST_F(PrivateNetworkRuleTest, NoAnswerIsAskedAgainNextTime) {
  PrivateNetworkRule rule = makeRule();
  EXPECT_FALSE(rule.allows(AddressSpace::Public, "http://silent.example/"));
  names["silent.example"] = {"93.184.216.34"};
  EXPECT_TRUE(rule.allows(AddressSpace::Public, "http://silent.example/"));
  EXPECT_EQ(asked, (std::vector<std::string>{"silent.example", "silent.example"}));
}

TEST(PrivateNetworkRuleTargetTest, OnlyNetworkUrlsHaveATarget) {
  auto target = PrivateNetworkRule::networkTarget("HTTPS://example.org:8443/a?b#c");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->scheme, "https");
  EXPECT_EQ(target->host, "example.org");
  auto six = PrivateNetworkRule::networkTarget("ws://[::1]:9222/x");
  ASSERT_TRUE(six);
  EXPECT_EQ(six->host, "::1");
  EXPECT_FALSE(PrivateNetworkRule::networkTarget("mailto:a@example.org"));
  EXPECT_FALSE(PrivateNetworkRule::networkTarget("about:blank"));
  EXPECT_FALSE(PrivateNetworkRule::networkTarget("relative/path"));
}

}  // namespace
}  // namespace ui
