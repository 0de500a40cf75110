/*
 * Exercises the service client against a scripted HTTP server: the request it posts, what counts
 * as a reply or a failure, which thread answers, and what happens when the client or its delegate
 * goes away. The fixture gives client_ a delegate that stores replies and errors, and its send
 * helper starts one request and runs the main loop until that store has grown. Table rows share
 * the server and the delegate, so a row's counts depend on clearing what the row before it left.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ServiceTestSupport.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/service/ZubVordaClient.h"
#include "platform/Json.h"

namespace {

using nlohmann::json;
using servicetest::RecordingDelegate;

class ZubVordaClientTest : public servicetest::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    client_->setDelegate(delegate_);
  }
  // Sends one request and waits for its outcome.
  void send(const std::string& activity, const json* parameters) {
    // Waits for growth rather than a fixed count, so it works whatever the delegate already holds.
    // On a timeout the ASSERT leaves only this helper; the calling test goes on to its own checks.
    size_t before = delegate_->outcomes();
    client_->sendRequestWithActivity(activity, parameters);
    ASSERT_TRUE(runUntil([&] { return delegate_->outcomes() > before; }));
  }
  // Both elements are pairs that start with a string, so the braces build an object with two
  // members and not an array.
  json expectedDeviceType() const {
    return {{"deviceType", ZubMetricsManager::deviceType()}, {"locale", "en_US"}};
  }

  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<ZubVordaClient> client_ = ZubVordaClient::create();
};

TEST_F(ZubVordaClientTest, EveryActivityPostsCompactJsonWithTheDeviceDescription) {
  server_.setDefaultReply(servicetest::reply(200, R"({"ok":true})", "application/json"));
  struct Case {
    const char* activity;
    std::optional<json> parameters;
    json expectedBody;  // without "deviceType"
  };
  // Of the three braces before "text", the inner one makes a pair, the middle one an object of
  // that pair and the outer one an array, so inputTexts is [{"text":"hi"}].
  const json query = {{"requestId", "R1"},
                      {"query", {{"inputType", "TEXT"}, {"inputTexts", {{{"text", "hi"}}}}}},
                      {"history", json::array()}};
  const std::vector<Case> cases = {
      {"Configuration", std::nullopt, json::object()},
      {"AnswerQuery", query, query},
      {"Feedback", json{{"isGoodFeedback", true}, {"requestId", "R9"}},
       json{{"isGoodFeedback", true}, {"requestId", "R9"}}},
      {"TutorialQuesions", json::object(), json::object()},
      {"WhatsNew", std::nullopt, json::object()},
      // A caller's own "deviceType" is replaced by the transport's.
      {"Feedback", json{{"deviceType", "mine"}, {"requestId", "R2"}}, json{{"requestId", "R2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.activity);
    server_.clear();
    // nullopt becomes a null pointer, so the rows cover both no parameters and an empty object;
    // either way the body holds just deviceType.
    send(c.activity, c.parameters ? &*c.parameters : nullptr);
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/app-service/");
    EXPECT_EQ(request.header("Content-Type"), "application/x-tnx-json-1.1");
    EXPECT_EQ(request.header("X-Tnx-Target"), std::string("ZubVordaService.") + c.activity);
    json body = parsed(request.body);
    ASSERT_TRUE(body.is_object()) << request.body;
    // Dumping the parsed body gives the same text only if it had no extra white space and its keys
    // were in json's sorted order; {"a": 1} would fail for its space.
    EXPECT_EQ(request.body, body.dump()) << "the body is compact JSON";
    json expected = c.expectedBody;
    expected["deviceType"] = expectedDeviceType();
    EXPECT_EQ(body, expected);
    ASSERT_EQ(delegate_->replies.size(), 1u);
    EXPECT_EQ(delegate_->replies[0], json({{"ok", true}}));
    // The next row expects exactly one reply again and reads it at index 0.
    delegate_->replies.clear();
  }
}

TEST_F(ZubVordaClientTest, AnyParsableBodyIsAReplyAndEverythingElseAFailureWithTheRequestBody) {
  struct Case {
    const char* name;
    testsupport::ScriptedReply reply;
    std::optional<json> expectedReply;
    std::string errorDomain;  // when a failure is expected
    long errorCode = 0;
  };
  // The HTTP status does not decide: 500 with a JSON object is a reply, while 200 with an empty
  // body is a failure. Text that is no JSON object or array fails with the JSON layer's domain and
  // code, an empty or overlong body with the client's own. The overlong body is eight bytes past
  // the limit, six before the run of letters and two after it.
  const std::vector<Case> cases = {
      {"object", servicetest::reply(200, R"({"a":1})"), json{{"a", 1}}, "", 0},
      {"error status with JSON", servicetest::reply(500, R"({"error":"busy"})"),
       json{{"error", "busy"}}, "", 0},
      {"array", servicetest::reply(200, "[1,2]"), json::array({1, 2}), "", 0},
      {"empty body", servicetest::reply(200, ""), std::nullopt, "ZubVorda", 500},
      {"empty body, error status", servicetest::reply(503, "", "text/plain"), std::nullopt,
       "ZubVorda", 500},
      {"HTML page", servicetest::reply(502, "<html><body>Bad gateway</body></html>", "text/html"),
       std::nullopt, platform::Json::kErrorDomain, platform::Json::kSyntax},
      {"bare string", servicetest::reply(200, "\"text\""), std::nullopt,
       platform::Json::kErrorDomain, platform::Json::kNotContainer},
      // A reply longer than the transport reads is no reply: it is never read whole.
      {"reply past the limit",
       servicetest::reply(200,
                          "{\"a\":\"" + std::string(ZubVordaClient::kMaxReplyBytes, 'a') + "\"}"),
       std::nullopt, "ZubVorda", 500},
  };
  const json parameters = {{"requestId", "R7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear();
    delegate_->replies.clear();
    delegate_->errors.clear();
    server_.enqueue(c.reply);
    send("AnswerQuery", &parameters);
    if (c.expectedReply) {
      ASSERT_EQ(delegate_->replies.size(), 1u);
      EXPECT_TRUE(delegate_->errors.empty());
      EXPECT_EQ(delegate_->replies[0], *c.expectedReply);
      continue;
    }
    ASSERT_EQ(delegate_->errors.size(), 1u);
    EXPECT_TRUE(delegate_->replies.empty());
    const platform::Error& error = delegate_->errors[0];
    EXPECT_EQ(error.domain, c.errorDomain);
    EXPECT_EQ(error.code, c.errorCode);
    // This 500 is the client's own code and not the HTTP status: the rows that expect it are
    // answered with 200 or 503.
    if (c.errorCode == 500) {
      EXPECT_EQ(error.description, "An error ocurred processing the request.");
    }
    ASSERT_EQ(server_.requests().size(), 1u);
    // Compared as raw text, so the error must carry the body exactly as it was sent.
    EXPECT_EQ(error.userInfo.string("requestBody"), server_.requests()[0].body);
  }
}

TEST_F(ZubVordaClientTest, NoConnectionIsAServiceFailure) {
  struct Case {
    const char* name;
    std::string url;
  };
  // Starting a server and stopping it again yields a well-formed URL where nothing listens any
  // more.
  testsupport::TestHttpServer closed;
  ASSERT_TRUE(closed.start());
  std::string closedUrl = closed.url("/app-service/");
  closed.stop();
  const std::vector<Case> cases = {
      {"connection dropped", ""},
      {"nobody listening", closedUrl},
      // Plain http is refused before connecting unless the host is loopback.
      {"plain http to a remote host", "http://app-service.zub.invalid/app-service/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_->errors.clear();
    // An empty url marks the row that uses the fixture's server. It has to come first, because the
    // override set by the later rows stays in force for the rest of the loop.
    if (c.url.empty()) {
      testsupport::ScriptedReply dropped;
      // The body stops inside an object, so even the part that arrives is no JSON.
      dropped.body = R"({"partial":)";
      dropped.dropConnection = true;
      server_.enqueue(dropped);
    } else {
      ZubVordaClient::setServiceURLOverride(c.url);
    }
    send("Configuration", nullptr);
    ASSERT_EQ(delegate_->errors.size(), 1u);
    // All three rows report the same domain and code, and the error carries the request body even
    // when nothing was sent to a server.
    EXPECT_EQ(delegate_->errors[0].domain, "ZubVorda");
    EXPECT_EQ(delegate_->errors[0].code, 500);
    EXPECT_TRUE(
        parsed(*delegate_->errors[0].userInfo.string("requestBody")).contains("deviceType"));
  }
}

TEST_F(ZubVordaClientTest, ASendFromAnotherThreadIsAnsweredOnTheMainLoop) {
  server_.setDefaultReply(servicetest::reply(200, R"({"timeout":15000})"));
  // Starts as the id of no thread, so it cannot match the main thread by accident.
  auto threadOfReply = std::make_shared<std::thread::id>();
  class ThreadRecorder : public RecordingDelegate {
   public:
    explicit ThreadRecorder(std::shared_ptr<std::thread::id> seen) : seen_(std::move(seen)) {}
    // Notes the thread, then lets the base class store the reply, since outcomes() is what the
    // loop below waits on.
    void zubVordaClient(ZubVordaClient& client, const json& reply) override {
      *seen_ = std::this_thread::get_id();
      RecordingDelegate::zubVordaClient(client, reply);
    }

   private:
    std::shared_ptr<std::thread::id> seen_;
  };
  auto recorder = std::make_shared<ThreadRecorder>(threadOfReply);
  client_->setDelegate(recorder);
  // The lambda copies the shared pointer, so the thread has its own hold on the client. The join
  // waits for the send call to return, not for the reply.
  std::thread([client = client_] {
    client->sendRequestWithActivity(ZubVordaClient::kActivityConfiguration, nullptr);
  }).join();
  ASSERT_TRUE(runUntil([&] { return recorder->outcomes() == 1; }));
  // The test body pumps the main loop itself, so its own thread is the one the reply must arrive
  // on.
  EXPECT_EQ(*threadOfReply, std::this_thread::get_id());
  EXPECT_EQ(recorder->replies[0], json({{"timeout", 15000}}));
}

TEST_F(ZubVordaClientTest, AReleasedClientStillCompletesForItsDelegate) {
  server_.setDefaultReply(servicetest::reply(200, R"({"version":3})", "application/json"));
  client_->sendRequestWithActivity("WhatsNew", nullptr);
  // Drops the fixture's handle right after the send; the outcome must still reach delegate_, so
  // delivery cannot depend on the caller keeping the client.
  client_.reset();
  ASSERT_TRUE(runUntil([&] { return delegate_->outcomes() == 1; }));
  EXPECT_EQ(delegate_->replies[0], json({{"version", 3}}));
}

TEST_F(ZubVordaClientTest, AnOutcomeWithoutADelegateGoesNowhere) {
  server_.setDefaultReply(servicetest::reply(200, R"({"version":3})", "application/json"));
  auto client = ZubVordaClient::create();
  {
    // The test's own hold on this delegate ends with the block, while the request may still be
    // under way.
    auto shortLived = std::make_shared<RecordingDelegate>();
    client->setDelegate(shortLived);
    client->sendRequestWithActivity("WhatsNew", nullptr);
  }
  // A second client with a live delegate shows when the first exchange has surely ended.
  client_->sendRequestWithActivity("WhatsNew", nullptr);
  ASSERT_TRUE(runUntil([&] { return delegate_->outcomes() == 1; }));
  ASSERT_TRUE(server_.waitForRequests(2, 20));
  // A count of 1 means that only this variable still holds the client. It is polled because the
  // first exchange may end after the second client's reply has come in.
  EXPECT_TRUE(runUntil([&] { return client.use_count() == 1; }))
      << "the pending request lets go of its client once it has ended";
}

TEST_F(ZubVordaClientTest, EndpointComesFromTheSettingUnlessOverridden) {
  // An empty override counts as none, which brings back the setting or the default.
  ZubVordaClient::setServiceURLOverride("");
  const char* setting = std::getenv("ZUB_SERVICE_URL");
  // Reads the same variable as the client, so the test holds whether or not the environment sets
  // it; set but empty counts as unset.
  EXPECT_EQ(ZubVordaClient::serviceURL(),
            setting && *setting ? std::string(setting) : ZubVordaClient::kDefaultServiceURL);
  ZubVordaClient::setServiceURLOverride("https://answers.example.test/app-service/");
  EXPECT_EQ(ZubVordaClient::serviceURL(), "https://answers.example.test/app-service/");
}

}  // namespace
