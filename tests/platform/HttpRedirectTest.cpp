/*
 * Checks the three ways a redirect can be handled: handed to the caller as the reply, followed by
 * the client when followRedirects is set, or decided by a delegate through willSendRequest. The
 * tests script replies with a Location header and then read the server's record to see which
 * requests were really sent. Where the client follows, the hop limit and the rules for permitted
 * URLs apply to the targets too.
 */
#include <gtest/gtest.h>

#include "platform/HttpClient.h"
#include "platform/HttpError.h"
#include "platform/HttpTestFixture.h"

namespace platform {
namespace {

using testsupport::RecordedRequest;
using testsupport::ScriptedReply;

ScriptedReply redirectTo(const std::string& location, int status = 302) {
  ScriptedReply reply;
  reply.status = status;
  reply.headers = {{"Location", location}};
  // A body of its own lets a test tell a redirect delivered as the reply from the answer of the
  // final target.
  reply.body = "moved";
  return reply;
}

class HttpRedirectTest : public HttpFixture {};

TEST_F(HttpRedirectTest, RedirectsAreNotFollowedUnlessAsked) {
  server.enqueue(redirectTo("/elsewhere"));
  Result<HttpReply> outcome = fetch(get(server.url("/start")));
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->response.statusCode, 302);
  EXPECT_EQ(outcome->response.headers.value("Location"), "/elsewhere");
  EXPECT_EQ(outcome->body, "moved");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpRedirectTest, FollowedRedirectsChangePostToGetAfter303) {
  // The chain is POST "/first", 307, POST "/second", 303, GET "/third", which gets the server's
  // default 200. The first Location is relative and the second absolute, so both forms are
  // covered.
  server.enqueue(redirectTo("/second", 307));
  server.enqueue(redirectTo(server.url("/third"), 303));
  HttpRequest request = get(server.url("/first"));
  request.method = "POST";
  request.body = "payload";
  request.headers.set("Content-Type", "application/json");
  request.followRedirects = true;
  Result<HttpReply> outcome = fetch(request);
  ASSERT_TRUE(outcome.ok()) << outcome.error().toString();
  EXPECT_EQ(outcome->response.statusCode, 200);
  EXPECT_EQ(outcome->response.url, server.url("/third"));
  std::vector<RecordedRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].method, "POST");  // 307 keeps the method and the body
  EXPECT_EQ(seen[1].body, "payload");
  EXPECT_EQ(seen[2].method, "GET");  // 303 does not
  EXPECT_TRUE(seen[2].body.empty());
  // The header described a body that is no longer sent, so it has to go with it.
  EXPECT_FALSE(seen[2].header("Content-Type").has_value());
}

TEST_F(HttpRedirectTest, FollowingStopsAtTheHopLimitAndAtForbiddenTargets) {
  struct Case {
    std::string location;
    HttpErrorCode code;
  };
  // "/again" redirects to itself without end and runs into maxRedirects. The other two targets
  // must be refused when they are first met, well before the limit of 3.
  std::vector<Case> cases = {
      {"/again", HttpErrorCode::TooManyRedirects},
      {"ftp://127.0.0.1/file", HttpErrorCode::UnsupportedURL},
      {"http://example.com/plain", HttpErrorCode::InsecureConnectionRefused},
  };
  for (const Case& c : cases) {
    // A handler is used instead of queued replies so that every request gets the same redirect,
    // however many hops the client makes.
    server.setHandler([&c](const RecordedRequest&) { return redirectTo(c.location); });
    HttpRequest request = get(server.url("/loop"));
    request.followRedirects = true;
    request.maxRedirects = 3;
    Result<HttpReply> outcome = fetch(request);
    ASSERT_FALSE(outcome.ok()) << c.location;
    EXPECT_EQ(outcome.error().code, static_cast<long>(c.code)) << c.location;
  }
}

// A caller that follows redirects itself sees each request and each redirect.
class RedirectWatcher : public RecordingDelegate {
 public:
  bool wantsRequestCallbacks() const override { return true; }
  // `redirect` is null for the first request and otherwise the reply that led here. The returned
  // request is the one sent, with its changes; returning nothing makes the redirect itself the
  // final reply.
  std::optional<HttpRequest> willSendRequest(HttpTask&, HttpRequest request,
                                             const HttpResponse* redirect) override {
    asked.push_back(request.url +
                    (redirect ? " after " + std::to_string(redirect->statusCode) : ""));
    if (redirect != nullptr && stopAtRedirect) return std::nullopt;
    // `asked` already contains this request, so the first one carries "1" and the one after a
    // redirect "2".
    request.headers.set("X-Seen", std::to_string(asked.size()));
    return request;
  }
  std::vector<std::string> asked;
  bool stopAtRedirect = false;
};

TEST_F(HttpRedirectTest, TheRequestCallbackSeesEveryRequestAndMayChangeIt) {
  server.enqueue(redirectTo("/next"));
  auto watcher = std::make_shared<RedirectWatcher>();
  client->start(get(server.url("/first")), watcher);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return watcher->ended; }, 60));
  // The Location was just "/next", but the callback gets the full URL, already resolved against
  // the first one.
  EXPECT_EQ(watcher->asked,
            (std::vector<std::string>{server.url("/first"), server.url("/next") + " after 302"}));
  // The 302 that was followed does not show up as a response; the delegate hears of it through
  // willSendRequest.
  EXPECT_EQ(watcher->events, (std::vector<std::string>{"response 200", "data", "finish"}));
  std::vector<RecordedRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("X-Seen"), "1");
  EXPECT_EQ(seen[1].header("X-Seen"), "2");
}

TEST_F(HttpRedirectTest, StoppingAtARedirectMakesItTheReply) {
  server.enqueue(redirectTo("/next"));
  auto watcher = std::make_shared<RedirectWatcher>();
  // Set before start(), so that it is in place when the redirect is offered.
  watcher->stopAtRedirect = true;
  client->start(get(server.url("/first")), watcher);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return watcher->ended; }, 60));
  // The stopped redirect runs through the same phases as an ordinary reply and ends with "finish",
  // not with a failure.
  EXPECT_EQ(watcher->events, (std::vector<std::string>{"response 302", "data", "finish"}));
  EXPECT_EQ(watcher->body, "moved");
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace platform
