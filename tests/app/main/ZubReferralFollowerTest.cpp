// The follower of tracked links against a local HTTP server: chains of redirects up to and past
// the hop limit, redirects out of the web, failures, the walk's time-out, one link at a time, and
// where the referral host comes from.
#include "app/main/ZubReferralFollower.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/HttpClient.h"
#include "platform/HttpError.h"
#include "platform/Preferences.h"
#include "platform/RunLoop.h"
#include "support/ScopedEnvironment.h"
#include "support/TestHttpServer.h"
#include "support/VirtualTimeTest.h"

namespace {

using testsupport::RecordedRequest;
using testsupport::ScriptedReply;

ScriptedReply page(int status, const std::string& body) {
  ScriptedReply reply;
  reply.status = status;
  reply.body = body;
  return reply;
}

// `location` goes out exactly as given, so a caller can send a relative path, another scheme or
// text that is no URL, and leave the follower to resolve or refuse it.
ScriptedReply redirectTo(const std::string& location, int status = 302) {
  ScriptedReply reply;
  reply.status = status;
  reply.headers = {{"Location", location}};
  reply.body = "moved";
  return reply;
}

// "/chain/N" redirects to "/chain/N-1" (a relative Location) until "/chain/0", which is the page.
ScriptedReply chain(const RecordedRequest& request) {
  const std::string prefix = "/chain/";
  // rfind with position 0 matches only at the start of the path, so this is a starts-with test.
  if (request.path.rfind(prefix, 0) != 0) return page(404, "no");
  int left = std::stoi(request.path.substr(prefix.size()));
  if (left == 0) return page(200, "the destination page");
  // The bare number replaces the last path segment: from "/chain/2", "1" resolves to "/chain/1".
  // Even steps answer 301 and odd ones 302, so a walk of two or more redirects meets both
  // statuses.
  return redirectTo(std::to_string(left - 1), left % 2 == 0 ? 301 : 302);
}

class ZubReferralFollowerTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()); }
  // The follower goes before the client it was given. The main loop is shared by the tests, so
  // what the two left queued is run here, while server_ still exists, and not in the next test.
  void TearDown() override {
    follower_.reset();
    client_.reset();
    platform::RunLoop::main().runPending();
  }

  // Replaces the fixture's follower, so each case of a table starts with a fresh one; the client
  // is the same throughout the test.
  std::shared_ptr<ZubReferralFollower> makeFollower(double timeout = 10) {
    ZubReferralFollower::Options options;
    options.timeoutSeconds = timeout;
    options.client = client_;
    follower_ = ZubReferralFollower::create(options);
    return follower_;
  }

  // Follows `url` and waits for the outcome.
  platform::Result<platform::Url> follow(const std::string& url) {
    // Empty until the callback runs, which keeps "nothing reported yet" apart from a reported
    // failure.
    std::optional<platform::Result<platform::Url>> outcome;
    EXPECT_TRUE(follower_->follow(platform::Url::parse(url).value(),
                                  [&](platform::Result<platform::Url> r) { outcome = r; }));
    // The callback has to come from the run loop even when the failure could be known at once, as
    // with an ftp link; callers may rely on follow() returning first.
    EXPECT_FALSE(outcome.has_value()) << "reported from inside follow()";
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return outcome.has_value(); }, 10));
    // Reached only when the wait ran out. The domain "test" keeps this error apart from those the
    // follower reports.
    if (!outcome) return platform::Error("test", 0, "no outcome");
    // Once the outcome is in, the follower must be free for another link.
    EXPECT_FALSE(follower_->isFollowing());
    return *outcome;
  }

  testsupport::TestHttpServer server_;
  std::shared_ptr<platform::HttpClient> client_ = platform::HttpClient::create({"", nullptr});
  std::shared_ptr<ZubReferralFollower> follower_;
};

TEST_F(ZubReferralFollowerTest, FollowsUpToTenRedirectsToTheDestination) {
  struct Case {
    int redirects;
    bool reached;
  };
  // 10 and 11 stand on either side of the limit: the last chain that is reached and the first that
  // is not.
  for (Case c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{10, true}, Case{11, false}}) {
    SCOPED_TRACE(c.redirects);
    server_.clear();
    server_.setHandler(chain);
    makeFollower();
    platform::Result<platform::Url> outcome =
        follow(server_.url("/chain/" + std::to_string(c.redirects)));
    std::vector<RecordedRequest> seen = server_.requests();
    if (c.reached) {
      ASSERT_TRUE(outcome.ok()) << outcome.error().toString();
      EXPECT_EQ(outcome->absoluteString(), server_.url("/chain/0"));
      // N redirects take N + 1 requests: for 2, "/chain/2", "/chain/1" and then the page at
      // "/chain/0".
      ASSERT_EQ(seen.size(), static_cast<size_t>(c.redirects + 1));
    } else {
      // From "/chain/11" the requests run down to "/chain/1", whose reply is the eleventh
      // redirect. "/chain/0" is never asked for, although it would have answered with the page.
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error().domain, platform::kHttpErrorDomain);
      EXPECT_EQ(outcome.error().code, static_cast<long>(platform::HttpErrorCode::TooManyRedirects));
      // The first request and ten redirects; the eleventh is not followed.
      ASSERT_EQ(seen.size(), 11u);
    }
    for (const RecordedRequest& request : seen) EXPECT_EQ(request.method, "GET");
  }
}

TEST_F(ZubReferralFollowerTest, ARedirectOutOfTheWebEndsTheWalkUnfetched) {
  struct Case {
    std::string location;
    std::string destination;
  };
  std::vector<Case> cases = {
      {"ftp://127.0.0.1/file", "ftp://127.0.0.1/file"},
      {"itms://store.example.com/app?id=1", "itms://store.example.com/app?id=1"},
      {"tel:+15551234567", "tel:+15551234567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    server_.clear();
    // The first redirect stays on the server and only the second leaves the web, so the scheme has
    // to be checked at later hops as well as at the first.
    server_.setHandler([&](const RecordedRequest& request) {
      return request.path == "/ct/1" ? redirectTo("/hop") : redirectTo(c.location);
    });
    makeFollower();
    platform::Result<platform::Url> outcome = follow(server_.url("/ct/1"));
    // Leaving the web counts as success: the link that cannot be fetched is itself the
    // destination, handed over unchanged.
    ASSERT_TRUE(outcome.ok()) << outcome.error().toString();
    EXPECT_EQ(outcome->absoluteString(), c.destination);
    // Just "/ct/1" and "/hop".
    EXPECT_EQ(server_.requests().size(), 2u);
  }
}

TEST_F(ZubReferralFollowerTest, FailuresReachNoDestination) {
  struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> location;  // every reply redirects here when set
    platform::HttpErrorCode code;
    size_t requests;
  };
  // Started only to obtain a port and then stopped, so that the address is well formed but refuses
  // connections. The request counts below are those of server_.
  testsupport::TestHttpServer closed;
  ASSERT_TRUE(closed.start());
  std::string closedURL = closed.url("/ct/1");
  closed.stop();
  // An ftp link is refused as the start of a walk, though the same scheme is accepted as a
  // destination when a redirect leads there. In the last two cases the first request succeeds and
  // its Location is what fails.
  std::vector<Case> cases = {
      {"not a web link", "ftp://127.0.0.1/ct/1", std::nullopt,
       platform::HttpErrorCode::UnsupportedURL, 0},
      {"nobody listening", closedURL, std::nullopt, platform::HttpErrorCode::CannotConnectToHost,
       0},
      {"plain http away from this machine", server_.url("/ct/1"), "http://example.com/x",
       platform::HttpErrorCode::InsecureConnectionRefused, 1},
      {"a Location that is no URL", server_.url("/ct/1"), "http://exa mple.com/",
       platform::HttpErrorCode::BadServerResponse, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear();
    if (c.location) {
      server_.setHandler([&](const RecordedRequest&) { return redirectTo(*c.location); });
    }
    makeFollower();
    platform::Result<platform::Url> outcome = follow(c.url);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, static_cast<long>(c.code)) << outcome.error().toString();
    // 0 means the walk failed without reaching server_; 1 means the first reply arrived and its
    // redirect was not followed back here.
    EXPECT_EQ(server_.requests().size(), c.requests);
  }
}

TEST_F(ZubReferralFollowerTest, OneLinkAtATimeAndNothingAfterCancel) {
  server_.setHandler(chain);
  makeFollower();
  std::vector<std::string> reports;
  // Collects every report instead of keeping the last, so that a second, unwanted one shows as an
  // extra entry.
  auto note = [&](platform::Result<platform::Url> r) {
    reports.push_back(r.ok() ? r->absoluteString() : "error");
  };
  ASSERT_TRUE(follower_->follow(platform::Url::parse(server_.url("/chain/2")).value(), note));
  // A refused link leaves the walk under way alone and its callback is not called. Both chains end
  // at "/chain/0", so it is the single entry in the list that proves this, not its text.
  EXPECT_FALSE(follower_->follow(platform::Url::parse(server_.url("/chain/1")).value(), note));
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !reports.empty(); }, 10));
  EXPECT_EQ(reports, std::vector<std::string>{server_.url("/chain/0")});

  // A cancelled walk never reports, and the follower takes the next link.
  reports.clear();
  ASSERT_TRUE(follower_->follow(platform::Url::parse(server_.url("/chain/3")).value(), note));
  follower_->cancel();
  // cancel() takes effect at once, without a turn of the run loop.
  EXPECT_FALSE(follower_->isFollowing());
  ASSERT_TRUE(follower_->follow(platform::Url::parse(server_.url("/chain/0")).value(), note));
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !reports.empty(); }, 10));
  // Time for a late report of the cancelled walk to turn up. It would also read "/chain/0", giving
  // two entries where one is expected.
  platform::RunLoop::main().runFor(0.2);
  EXPECT_EQ(reports, std::vector<std::string>{server_.url("/chain/0")});
}

TEST_F(ZubReferralFollowerTest, AFollowerThatGoesAwayReportsNothing) {
  server_.setHandler(chain);
  makeFollower();
  bool reported = false;
  ASSERT_TRUE(follower_->follow(platform::Url::parse(server_.url("/chain/2")).value(),
                                [&](platform::Result<platform::Url>) { reported = true; }));
  // Drops the test's only reference in mid-walk. The walk must not go on to call the callback,
  // which writes to a local of this test.
  follower_.reset();
  platform::RunLoop::main().runFor(0.5);
  EXPECT_FALSE(reported);
}

// The walk's time-out runs on the main loop's clock: a stalled server is given up on virtual
// time, while its reply is still far off in real time.
class ZubReferralFollowerTimeoutTest : public testsupport::VirtualTimeTest {};

TEST_F(ZubReferralFollowerTimeoutTest, AStalledWalkTimesOut) {
  testsupport::TestHttpServer server;
  ASSERT_TRUE(server.start());
  ScriptedReply stalled = redirectTo("/never");
  stalled.delay = 600;
  server.setDefaultReply(stalled);
  auto client = platform::HttpClient::create({"", nullptr});
  // timeoutSeconds is left alone, so the default is what gets measured against kTimeoutSeconds
  // below.
  ZubReferralFollower::Options options;
  options.client = client;
  auto follower = ZubReferralFollower::create(options);

  std::optional<platform::Result<platform::Url>> outcome;
  ASSERT_TRUE(follower->follow(platform::Url::parse(server.url("/ct/1")).value(),
                               [&](platform::Result<platform::Url> r) { outcome = r; }));
  // One second short of the limit the walk must still be going; the further second below lands
  // exactly on it, and the report has to be there by then.
  platform::RunLoop::main().runFor(ZubReferralFollower::kTimeoutSeconds - 1);
  EXPECT_FALSE(outcome.has_value());
  EXPECT_TRUE(follower->isFollowing());
  platform::RunLoop::main().runFor(1);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error().code, static_cast<long>(platform::HttpErrorCode::TimedOut));
  EXPECT_FALSE(follower->isFollowing());
  // The users of the server go first, the follower and then its client, while the reply is still
  // held back.
  follower.reset();
  client.reset();
  server.stop();
}

TEST(ZubReferralHostTest, TheSettingWinsOverThePreferenceOverTheDefault) {
  testsupport::ScopedEnvironment environment;
  auto defaults = platform::Preferences::standard();
  struct Case {
    std::optional<std::string> setting;
    std::optional<std::string> preference;
    std::string host;
  };
  std::vector<Case> cases = {
      {std::nullopt, std::nullopt, ZubReferralFollower::kDefaultReferralHost},
      {std::nullopt, "r.example.net", "r.example.net"},
      {"r.example.org", "r.example.net", "r.example.org"},
      {"", "", ZubReferralFollower::kDefaultReferralHost},
  };
  // Each case sets or removes both sources, so none inherits a value from the case before it.
  for (const Case& c : cases) {
    if (c.setting) {
      environment.set("ZUB_REFERRAL_HOST", *c.setting);
    } else {
      environment.unset("ZUB_REFERRAL_HOST");
    }
    if (c.preference) {
      defaults->setObject(*c.preference, ZubReferralFollower::kReferralHostKey);
    } else {
      defaults->removeObjectForKey(ZubReferralFollower::kReferralHostKey);
    }
    EXPECT_EQ(ZubReferralFollower::referralHost(), c.host);
  }
  // The standard preferences outlive this test, so the key is removed and the removal written out;
  // an empty result from synchronize() is the success.
  defaults->removeObjectForKey(ZubReferralFollower::kReferralHostKey);
  EXPECT_FALSE(defaults->synchronize().has_value());
}

}  // namespace
