// One answer per host name for the session, over a resolver of the test's own whose answers
// change between questions: what is kept and what is asked again, and a page judged by the pinned
// answers when its names' servers later answer otherwise (a name that first leads nowhere and
// then here, a page's own host that later resolves here).
#include "ui/web/HostPins.h"

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ui {
namespace {

using Outcome = HostLookup::Outcome;

// A name server that gives each name its answers in turn, the last one from then on.
class ChangingResolver {
 public:
  explicit ChangingResolver(std::map<std::string, std::vector<HostLookup>> answers)
      : answers_(std::move(answers)) {}

  HostLookup operator()(const std::string& host) {
    asked.push_back(host);
    auto found = answers_.find(host);
    if (found == answers_.end()) return HostLookup{Outcome::NotFound, {}};
    size_t turn = turns_[host]++;
    return found->second[std::min(turn, found->second.size() - 1)];
  }

  std::vector<std::string> asked;

 private:
  std::map<std::string, std::vector<HostLookup>> answers_;
  std::map<std::string, size_t> turns_;
};

const HostLookup kNotFound{Outcome::NotFound, {}};
const HostLookup kNoAnswer{Outcome::Unanswered, {}};
const HostLookup kHere{Outcome::Found, {"127.0.0.1"}};
const HostLookup kOutside{Outcome::Found, {"93.184.216.34"}};

TEST(HostPinsTest, EachNameKeepsItsFirstAnswerButNoAnswerIsAskedAgain) {
  struct Case {
    const char* name;
    std::vector<HostLookup> answers;
    Outcome kept;
    int questions;  // of the resolver, over three lookups
  };
  const Case cases[] = {
      {"rebinding.example", {kNotFound, kHere}, Outcome::NotFound, 1},
      {"short-lived.example", {kOutside, kHere}, Outcome::Found, 1},
      {"silent-then-here.example", {kNoAnswer, kHere}, Outcome::Found, 2},
      {"always-silent.example", {kNoAnswer}, Outcome::Unanswered, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChangingResolver names({{c.name, c.answers}});
    HostPins pins([&names](const std::string& host) { return names(host); });
    HostLookup first = pins.lookup(c.name);
    for (int i = 0; i < 2; ++i) {
      HostLookup again = pins.lookup(c.name);
      EXPECT_EQ(again.outcome, c.kept);
      if (first.outcome != Outcome::Unanswered) {
        EXPECT_EQ(again.addresses, first.addresses);
      }
    }
    EXPECT_EQ(static_cast<int>(names.asked.size()), c.questions);
  }
}

TEST(HostPinsTest, NamesDifferingInCaseOrAFinalDotAreOneName) {
  ChangingResolver names({{"example.org", {kOutside, kHere}}});
  HostPins pins([&names](const std::string& host) { return names(host); });
  EXPECT_FALSE(pins.pinned("example.org"));
  pins.lookup("Example.ORG.");
  ASSERT_TRUE(pins.pinned("example.org"));
  EXPECT_EQ(pins.lookup("example.org").addresses, kOutside.addresses);
  EXPECT_EQ(names.asked, std::vector<std::string>{"example.org"});
}

TEST(HostPinsTest, PastItsSizeTheOldestNameIsLetGo) {
  ChangingResolver names({});
  HostPins pins([&names](const std::string& host) { return names(host); }, 2);
  for (const char* name : {"a.example", "b.example", "c.example"}) pins.lookup(name);
  EXPECT_FALSE(pins.pinned("a.example"));
  EXPECT_TRUE(pins.pinned("b.example"));
  EXPECT_TRUE(pins.pinned("c.example"));
}

TEST(HostPinsTest, NamesAskedAtOnceFromManyThreadsGetOneAnswer) {
  std::atomic<int> turn{0};
  HostPins pins([&turn](const std::string&) { return turn++ % 2 == 0 ? kOutside : kHere; });
  std::vector<std::vector<std::string>> seen(8);
  std::vector<std::thread> askers;
  for (auto& answer : seen) {
    askers.emplace_back([&pins, &answer] { answer = pins.lookup("racing.example").addresses; });
  }
  for (std::thread& asker : askers) asker.join();
  for (const auto& answer : seen) EXPECT_EQ(answer, seen.front());
}

// The rule over pinned answers: a page's requests are judged by what their connections will
// reach.
TEST(HostPinsTest, APageIsJudgedByTheAnswersItsNamesFirstGot) {
  ChangingResolver names({
      {"rebinding.example", {kNotFound, kHere}},
      {"page.example", {kOutside, kHere}},
  });
  auto pins = std::make_shared<HostPins>([&names](const std::string& host) { return names(host); });
  double now = 0;
  PrivateNetworkRule rule([pins](const std::string& host) { return pins->lookup(host); },
                          [&now] { return now; });
  // A name that first leads nowhere is refused, and stays refused when it leads here next.
  EXPECT_FALSE(rule.allows("http://page.example/", "http://rebinding.example/secret"));
  for (int i = 0; i < 3; ++i) {
    now += PrivateNetworkRule::kRememberSeconds;
    SCOPED_TRACE(now);
    EXPECT_FALSE(rule.allows("http://page.example/", "http://rebinding.example/secret"));
    // The page's own host stays of the outside once its name's server says it is here.
    EXPECT_EQ(rule.pageSpace("http://page.example/"), AddressSpace::Public);
    EXPECT_FALSE(rule.allows("http://page.example/", "http://127.0.0.1:8080/"));
  }
}

}  // namespace
}  // namespace ui
