// The reply-size limit of every request: announced or brought, collected or streamed.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HttpTestFixture.h"
#include "platform/HttpError.h"

namespace platform {
namespace {

using testsupport::ScriptedReply;

// Kept as a long, the type that Error::code is compared with and that goes into the text of the
// "fail" events.
constexpr long kTooLong = static_cast<long>(HttpErrorCode::DataLengthExceedsMaximum);

// Unlike chunked() below, this reply announces its length up front, so a client can tell from the
// headers that it is too long.
ScriptedReply whole(std::string body) {
  ScriptedReply reply;
  reply.body = std::move(body);
  return reply;
}

// A chunked reply (no length announced) of `pieces` pieces of `size` bytes.
ScriptedReply chunked(size_t pieces, size_t size) {
  ScriptedReply reply;
  // The total is pieces times size: 10 pieces of 100 bytes make 1000, 20 make 2000.
  reply.chunks.assign(pieces, std::string(size, 'x'));
  return reply;
}

// In a row that does not fail, the body must be exactly `limit` bytes long, because the test for
// whole replies compares the two.
struct Case {
  const char* name;
  ScriptedReply reply;
  size_t limit;
  bool fails;
};

// The limit is inclusive: 1000 bytes pass at a limit of 1000 and 1001 fail. The chunked rows reach
// the same verdict by counting what arrives, and the last row shows that an error status does not
// exempt a reply.
std::vector<Case> cases() {
  return {
      {"announced and brought at the limit", whole(std::string(1000, 'a')), 1000, false},
      {"announced past the limit", whole(std::string(1001, 'a')), 1000, true},
      {"chunked at the limit", chunked(10, 100), 1000, false},
      {"chunked past the limit", chunked(20, 100), 1000, true},
      {"an error status past the limit",
       [] {
         ScriptedReply reply = whole(std::string(5000, 'e'));
         reply.status = 500;
         return reply;
       }(),
       1000, true},
  };
}

TEST_F(HttpFixture, AWholeReplyPastItsLimitFailsTheRequest) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    server.enqueue(c.reply);
    HttpRequest request = get(server.url("/reply"));
    request.maxReplyBytes = c.limit;
    // A reply that is too long gives an error and no shortened body, so a caller cannot take a
    // cut-off reply for a complete one.
    Result<HttpReply> reply = fetch(request);
    if (c.fails) {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error().domain, kHttpErrorDomain);
      EXPECT_EQ(reply.error().code, kTooLong);
    } else {
      ASSERT_TRUE(reply.ok()) << reply.error().toString();
      EXPECT_EQ(reply->body.size(), c.limit);
    }
  }
}

TEST_F(HttpFixture, AStreamedReplyPastItsLimitFailsWithNothingBeyondItDelivered) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    server.enqueue(c.reply);
    HttpRequest request = get(server.url("/reply"));
    request.maxReplyBytes = c.limit;
    auto delegate = std::make_shared<RecordingDelegate>();
    client->start(request, delegate);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->ended; }, 20));
    // A failing stream may have delivered part of the body before the limit was noticed, so this
    // is an upper bound and not an exact size.
    EXPECT_LE(delegate->body.size(), c.limit);
    EXPECT_EQ(delegate->events.back(),
              c.fails ? "fail " + std::to_string(kTooLong) : std::string("finish"));
  }
}

TEST_F(HttpFixture, ASynchronousRequestHasTheSameLimit) {
  server.enqueue(chunked(20, 100));
  HttpRequest request = get(server.url("/reply"));
  request.maxReplyBytes = 1000;
  // Starts as an error of the test's own, which the thread replaces with the real result.
  Result<HttpReply> reply = Error("test", 0, "not sent");
  // Sent from a thread other than the main one. The immediate join means that `reply` has been
  // written before it is read.
  std::thread([&] { reply = client->sendSynchronously(request); }).join();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().code, kTooLong);
}

// A reply that never ends is cut off at the default limit instead of being read for ever.
TEST_F(HttpFixture, AnEndlessReplyEndsAtTheDefaultLimit) {
  ScriptedReply endless;
  // This 64 KiB piece is repeated without end. maxReplyBytes is left alone, so the default limit
  // is what stops the request.
  endless.chunks = {std::string(64 * 1024, 'z')};
  endless.endless = true;
  server.enqueue(endless);
  auto delegate = std::make_shared<RecordingDelegate>();
  client->start(get(server.url("/endless")), delegate);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->ended; }, 60));
  EXPECT_EQ(delegate->events.back(), "fail " + std::to_string(kTooLong));
  EXPECT_LE(delegate->body.size(), HttpRequest::kDefaultMaxReplyBytes);
  // The lower bound shows that the reply was not cut off far too early. An exact size is not
  // expected, since the piece that crosses the limit need not be delivered in part.
  EXPECT_GT(delegate->body.size(), HttpRequest::kDefaultMaxReplyBytes / 2);
}

// A HEAD reply announces a body it does not bring: that is no reason to fail.
TEST_F(HttpFixture, AHeadReplyAnnouncingALongBodyIsFine) {
  // The announced 5000 is over the limit of 1000, so judging by Content-Length without looking at
  // the method would fail this request.
  server.enqueue(whole(std::string(5000, 'h')));
  HttpRequest request = get(server.url("/head"));
  request.method = "HEAD";
  request.maxReplyBytes = 1000;
  Result<HttpReply> reply = fetch(request);
  ASSERT_TRUE(reply.ok()) << reply.error().toString();
  EXPECT_EQ(reply->response.statusCode, 200);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// A request that acts on the status alone reads no body: a reply of any length, or one that never
// ends, succeeds at once with its status and headers and an empty body.
TEST_F(HttpFixture, AnIgnoredBodyIsNeverReadWhateverItsLength) {
  // There is no `fails` field as in Case, since all the rows here must succeed.
  struct IgnoredCase {
    const char* name;
    ScriptedReply reply;
  };
  auto withStatus = [](ScriptedReply reply, int status) {
    reply.status = status;
    return reply;
  };
  ScriptedReply endless;
  endless.chunks = {std::string(64 * 1024, 'z')};
  endless.endless = true;
  // Apart from "no body", the rows exceed the limit of 1000 set below, for example 40 pieces of
  // 4096 bytes, or 163840. They would fail with kTooLong if the body were read and counted.
  const std::vector<IgnoredCase> cases = {
      {"announced past the limit", whole(std::string(100 * 1024, 'a'))},
      {"chunked past the limit", chunked(40, 4096)},
      {"an error status past the limit", withStatus(whole(std::string(70 * 1024, 'e')), 503)},
      {"a client error past the limit", withStatus(chunked(30, 4096), 404)},
      {"no body", whole("")},
      {"a body that never ends", endless},
  };
  for (const IgnoredCase& c : cases) {
    SCOPED_TRACE(c.name);
    server.enqueue(c.reply);
    HttpRequest request = get(server.url("/status"));
    request.method = "POST";
    request.body = "batch";
    request.maxReplyBytes = 1000;
    // Takes precedence over maxReplyBytes: with the body ignored, its length is no longer a reason
    // to fail.
    request.ignoresReplyBody = true;
    Result<HttpReply> reply = fetch(request);
    ASSERT_TRUE(reply.ok()) << reply.error().toString();
    EXPECT_EQ(reply->response.statusCode, c.reply.status);
    EXPECT_TRUE(reply->body.empty());
  }
  // One request for each row, so giving up on a body must not make the client send the request
  // again.
  EXPECT_EQ(server.requests().size(), cases.size());
}

TEST_F(HttpFixture, AnIgnoredBodyIsIgnoredBySynchronousAndStreamedRequestsAlike) {
  server.enqueue(chunked(40, 4096));
  HttpRequest request = get(server.url("/sync"));
  request.maxReplyBytes = 1000;
  request.ignoresReplyBody = true;
  Result<HttpReply> reply = Error("test", 0, "not sent");
  std::thread([&] { reply = client->sendSynchronously(request); }).join();
  ASSERT_TRUE(reply.ok()) << reply.error().toString();
  EXPECT_EQ(reply->response.statusCode, 200);
  EXPECT_TRUE(reply->body.empty());

  server.enqueue(whole(std::string(5000, 's')));
  auto delegate = std::make_shared<RecordingDelegate>();
  // Reuses the request from above, with the same limit and the body still ignored.
  client->start(request, delegate);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->ended; }, 20));
  EXPECT_TRUE(delegate->body.empty());
  // There is no "data" between the response and the finish: the 5000 bytes are neither delivered
  // nor treated as a failure.
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"response 200", "finish"}));
}

}  // namespace
}  // namespace platform
