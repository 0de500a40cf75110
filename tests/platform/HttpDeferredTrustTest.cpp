/*
 * Checks trust decisions that are given after the hook has returned. TrustQuestions supplies a
 * hook that stores the server's details and the function that takes the answer, then signals the
 * test. A test sends a request, waits until the question has been asked, takes the answer function
 * and calls it, drops it or holds it back, and then turns the main run loop to get the outcome.
 * The hook and the test run on different threads, so a mutex guards the stored questions.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "platform/HttpClient.h"
#include "platform/HttpError.h"
#include "platform/RunLoop.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"

namespace platform {
namespace {

using testsupport::TestCertificates;
using testsupport::TestHttpServer;

// Collects the questions a deferred trust hook is asked, so that a test can answer them when it
// likes, from the thread it likes.
class TrustQuestions {
 public:
  // The hook keeps a plain pointer to this object, so the object must outlive the use of any
  // request that carries it.
  std::function<void(const ServerTrust&, std::function<void(bool)>)> hook() {
    return [this](const ServerTrust& trust, std::function<void(bool)> decide) {
      std::lock_guard lock(mutex_);
      trusts_.push_back(trust);
      // There is room for one open answer; a second question would replace the first one's
      // function.
      pending_ = std::move(decide);
      // A promise can be fulfilled once and throws on a second attempt. Further questions are
      // still added to trusts_, so count() reveals them.
      if (!askedSignalled_) {
        askedSignalled_ = true;
        asked_.set_value();
      }
    };
  }
  // Blocks for up to 10 seconds without turning the main run loop, which works because the hook is
  // called on another thread. Returns false if no question came.
  bool waitUntilAsked() {
    return askedFuture_.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }
  // Takes the outstanding answer away from the hook's records.
  std::function<void(bool)> takeAnswer() {
    std::lock_guard lock(mutex_);
    // Moved rather than copied, so that no copy stays here and a test can drop the answer by
    // letting go of its own.
    return std::move(pending_);
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return trusts_.size();
  }
  // Needs at least one recorded question, since front() on an empty vector is undefined; call it
  // after waitUntilAsked() has succeeded.
  ServerTrust first() {
    std::lock_guard lock(mutex_);
    return trusts_.front();
  }

 private:
  std::mutex mutex_;
  std::vector<ServerTrust> trusts_;
  std::function<void(bool)> pending_;
  std::promise<void> asked_;
  // Must be declared after asked_: members are initialised in the order of declaration, and
  // get_future() needs the finished promise.
  std::future<void> askedFuture_ = asked_.get_future();
  bool askedSignalled_ = false;
};

class HttpDeferredTrustTest : public testing::Test {
 protected:
  void SetUp() override {
    auto made = TestCertificates::create(directory.path());
    ASSERT_TRUE(made.has_value());
    server =
        std::make_unique<TestHttpServer>(TestHttpServer::Tls{made->certificateFile, made->keyFile});
    ASSERT_TRUE(server->start());
    client = HttpClient::create({made->caFile, nullptr});
  }
  void TearDown() override {
    client.reset();
    server.reset();
  }

  HttpRequest asking(const std::string& path, TrustQuestions& questions) {
    HttpRequest request;
    request.url = server->url(path);
    request.deferredTrustHook = questions.hook();
    return request;
  }

  testsupport::TempDir directory;
  std::unique_ptr<TestHttpServer> server;
  std::shared_ptr<HttpClient> client;
};

// The answer comes later, from another thread; meanwhile the client serves other requests, and
// nothing of the asking request reaches the server unless it is allowed.
TEST_F(HttpDeferredTrustTest, TheAnswerDecidesAndOtherRequestsGoOnMeanwhile) {
  // Drop lets go of the answer function without calling it, which must end the request just like a
  // refusal.
  enum class Answer { Allow, Refuse, Drop };
  struct Case {
    Answer answer;
    long errorCode;  // 0: the reply arrives
  };
  const Case cases[] = {
      {Answer::Allow, 0},
      {Answer::Refuse, static_cast<long>(HttpErrorCode::UserCancelledAuthentication)},
      {Answer::Drop, static_cast<long>(HttpErrorCode::UserCancelledAuthentication)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    // The request counts below start from zero in each round. Without this, the two requests of
    // the Allow round would make the next round count 3 where it expects 1.
    server->clear();
    TrustQuestions questions;
    std::optional<Result<HttpReply>> outcome;
    client->send(asking("/asked", questions),
                 [&](Result<HttpReply> reply) { outcome = std::move(reply); });
    ASSERT_TRUE(questions.waitUntilAsked());

    HttpRequest other;
    other.url = server->url("/other");
    // Completes while the first question is still open, so waiting for an answer must not block
    // the client's other work. This request has no hook and raises no question.
    Result<HttpReply> meanwhile = client->sendSynchronously(other);
    ASSERT_TRUE(meanwhile.ok()) << meanwhile.error().toString();
    // The one entry is "/other"; the asking request has sent nothing yet.
    EXPECT_EQ(server->requests().size(), 1u);

    std::function<void(bool)> decide = questions.takeAnswer();
    ASSERT_TRUE(decide);
    std::thread answering([&] {
      if (c.answer == Answer::Allow) decide(true);
      if (c.answer == Answer::Refuse) decide(false);
      // Destroys the function on this thread. For Drop this is the whole answer; for the other two
      // it comes after a decision and must not change it.
      decide = nullptr;
    });
    // The thread uses `decide` and `c` by reference, so it has to end before they go out of scope.
    answering.join();

    ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }, 30));
    if (c.errorCode == 0) {
      ASSERT_TRUE(outcome->ok()) << outcome->error().toString();
      EXPECT_EQ((*outcome)->response.statusCode, 200);
      ASSERT_EQ(server->requests().size(), 2u);
      EXPECT_EQ(server->requests()[1].path, "/asked");
    } else {
      ASSERT_FALSE(outcome->ok());
      EXPECT_EQ(outcome->error().code, c.errorCode);
      EXPECT_EQ(server->requests().size(), 1u);
    }
    // The server was asked about once, with what the handshake showed.
    EXPECT_EQ(questions.count(), 1u);
    EXPECT_EQ(questions.first().port, server->port());
    EXPECT_NE(questions.first().certificatePem.find("BEGIN CERTIFICATE"), std::string::npos);
  }
}

TEST_F(HttpDeferredTrustTest, AnUnansweredQuestionEndsWithTheRequestsTimeOut) {
  TrustQuestions questions;
  HttpRequest request = asking("/asked", questions);
  request.timeoutSeconds = 6;  // room for a handshake on a slow (sanitized, busy) machine
  std::optional<Result<HttpReply>> outcome;
  client->send(request, [&](Result<HttpReply> reply) { outcome = std::move(reply); });
  ASSERT_TRUE(questions.waitUntilAsked());
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }, 30));
  ASSERT_FALSE(outcome->ok());
  EXPECT_EQ(outcome->error().code, static_cast<long>(HttpErrorCode::TimedOut));
  // An answer after the end changes nothing.
  std::function<void(bool)> late = questions.takeAnswer();
  ASSERT_TRUE(late);
  late(true);
  // Gives a request wrongly revived by the late answer time to reach the server before the check.
  RunLoop::main().runFor(0.2);
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(HttpDeferredTrustTest, AServerTheCertificateChecksRefuseIsNeverAskedAbout) {
  TrustQuestions questions;
  auto untrusting = HttpClient::create({"", nullptr});
  HttpRequest request = asking("/asked", questions);
  Result<HttpReply> outcome = untrusting->sendSynchronously(request);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, static_cast<long>(HttpErrorCode::ServerCertificateUntrusted));
  // The certificate is refused first, so there is no question to record although the request
  // carries a hook.
  EXPECT_EQ(questions.count(), 0u);
}

}  // namespace
}  // namespace platform
