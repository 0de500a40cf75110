/*
 * Exercises the question client against a local HTTP server: a question posts a queued and a sent
 * notification, goes out as JSON, and its reply or failure comes back as a message notification.
 * The base fixture records these notifications and installs a recording metrics manager; derived
 * fixtures add a real store and a store manager, which completes and records the metric event of
 * an answered question. Questions that fail or get no reply are recorded by the client itself.
 * Tests either go through the server and run the main loop until the reply is posted, or call the
 * client's delegate methods directly and check the outcome at once.
 */
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../answers/AnswersTestSupport.h"
#include "ServiceTestSupport.h"
#include "app/models/OneLineFetch.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubModel.h"
#include "app/models/ZubNetworkStatus.h"
#include "app/models/ZubQuestionEntity.h"
#include "app/service/ZubClient.h"
#include "app/service/ZubClientNotifications.h"
#include "app/store/ZubPersistantStoreManager.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/StringTable.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "support/Latch.h"
#include "support/TempDir.h"

namespace {

using nlohmann::json;
using platform::NotificationCenter;

// Used with regex_match, which needs the whole string to fit, so nothing may stand before or after
// the 36 characters.
const std::regex kRequestIdForm("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

// One notification of the question client as it was posted.
struct Posted {
  std::string name;
  // Only compared as an address, never dereferenced: it is either the client or
  // ZubClient::classSender().
  const void* sender = nullptr;
  json values;  // the JSON members of the user info
  std::shared_ptr<ZORMetricEvent> event;
};

// The score is passed as JSON so that a whole number such as 90 and a fraction such as 0.25 can be
// compared with the request body in the form they were given.
std::shared_ptr<const KFInterpretation> interpretation(const std::string& value, json score) {
  auto made = KFInterpretation::create(value, std::move(score));
  EXPECT_TRUE(made);
  return made;
}

// emplace keeps the first point of a name and drops later ones, so a test that looks for
// duplicates has to walk the list itself. Calling at() on the result throws when a point is
// missing, which ends the test instead of comparing a default value.
std::map<std::string, ZORDataPoint> pointsByName(const std::vector<ZORDataPoint>& points) {
  std::map<std::string, ZORDataPoint> byName;
  for (const auto& point : points) byName.emplace(point.name(), point);
  return byName;
}

// A question client talking to the test server, with its notifications recorded in order and its
// metric events kept by a recording metrics manager.
class ZubClientTest : public servicetest::ServiceFixture {
 protected:
  // The client already exists at this point, because member initialisers run before SetUp. The
  // service address and the metrics manager set here therefore reach it only because it looks them
  // up when it needs them.
  void SetUp() override {
    ServiceFixture::SetUp();
    ZubMetricsManager::setSharedInstance(metrics_);
    auto& center = NotificationCenter::defaultCenter();
    for (const char* name : {ZubClientQueuedMessageNotification, ZubClientSentMessageNotification,
                             ZubClientMessageNotification}) {
      // The null sender lets in notifications from the client as well as those from
      // ZubClient::classSender(), which the locally answered command uses.
      tokens_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification& n) {
        Posted posted{n.name, n.sender, json::object(), n.userInfo.object<ZORMetricEvent>("event")};
        // Only members that hold JSON are copied. The event is not JSON and is kept apart in its
        // own field, so tests can compare the values exactly without allowing for it.
        for (const std::string& key : n.userInfo.keys()) {
          if (const json* value = n.userInfo.json(key)) posted.values[key] = *value;
        }
        // The record is built before the lock is taken, so the lock covers nothing but the append.
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(posted));
      }));
    }
    // Echoes the id of the request, because the client ties a reply to its question by that id.
    // Tests that need another reply, a failure or a delay replace this handler.
    server_.setHandler([this](const testsupport::RecordedRequest& request) {
      json body = parsed(request.body);
      json reply = {{"requestId", body.value("requestId", "")},
                    {"answer", {{"template", "answer"}, {"fullAnswerText", "Forty-two."}}}};
      return servicetest::reply(200, reply.dump(), "application/json");
    });
  }
  void TearDown() override {
    // The client goes first: its release records unanswered questions with the shared metrics
    // manager, so that manager must still be installed. The observers capture this fixture and
    // have to be removed before it is destroyed. A test that has already released the client makes
    // this line a no-op.
    client_.reset();
    for (auto token : tokens_) NotificationCenter::defaultCenter().removeObserver(token);
    ZubMetricsManager::setSharedInstance(nullptr);
    ServiceFixture::TearDown();
  }
  // Returns a copy, so callers can walk it without holding the lock while further notifications
  // are added.
  std::vector<Posted> posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  std::vector<Posted> posted(const std::string& name) {
    std::vector<Posted> matching;
    // Filters the copy made by the other overload. Taking the lock here as well would lock a
    // non-recursive mutex twice on one thread.
    for (auto& p : posted()) {
      if (p.name == name) matching.push_back(p);
    }
    return matching;
  }
  // Counts the message notifications since the start of the test, not new ones, so callers pass a
  // running total. Failures and local answers count too, since they are posted under the same
  // name. Running the main loop while waiting is what lets the outcomes be delivered.
  bool waitForReplies(size_t count) {
    return runUntil([&] { return posted(ZubClientMessageNotification).size() >= count; });
  }
  // Bodies are indexed in the order the server recorded the requests. An index past the end gives
  // a null JSON value, so a comparison fails instead of reading out of bounds.
  json sentBody(size_t index = 0) {
    auto requests = server_.requests();
    return index < requests.size() ? parsed(requests[index].body) : json();
  }

  // The fixture keeps its own pointer, so recorded() can still be read after the client has been
  // released.
  std::shared_ptr<answerstest::RecordingMetricsManager> metrics_ =
      std::make_shared<answerstest::RecordingMetricsManager>();
  std::shared_ptr<ZubClient> client_ = ZubClient::create();
  std::vector<platform::ObserverToken> tokens_;
  // Guards posted_, which the observers fill and the tests read through posted().
  std::mutex mutex_;
  std::vector<Posted> posted_;
};

TEST_F(ZubClientTest, TypedQuestionIsQueuedSentAndAnsweredWithItsEvent) {
  client_->setLocationSource([] { return ZubClient::Location{51.5, -0.12, 35.0, 65.0}; });
  std::string id = client_->sendZubQuery("What is the answer?", {}, ZubQueryTypeText);
  EXPECT_TRUE(std::regex_match(id, kRequestIdForm)) << id;
  // The message notification is the last of the three, so once it is there the order of all of
  // them can be checked.
  ASSERT_TRUE(waitForReplies(1));

  // A typed question has no recognition score, so its text is sent as a single input with
  // confidence 0. The history is present but empty, because this fixture gives the client no store
  // to read from.
  const json expectedQuery = {
      {"requestId", id},
      {"query",
       {{"inputType", "TEXT"},
        {"location",
         {{"latitude", 51.5}, {"longitude", -0.12}, {"altitude", 35.0}, {"accuracy", 65.0}}},
        {"inputTexts", {{{"text", "What is the answer?"}, {"confidence", 0}}}}}},
      {"history", json::array()}};
  json body = sentBody();
  EXPECT_EQ(server_.requests()[0].header("X-Tnx-Target"), "ZubVordaService.AnswerQuery");
  ASSERT_TRUE(body.contains("deviceType"));
  // The device description depends on the machine running the test, so only its presence is
  // checked. The queued and sent notifications are compared with the same expected value below,
  // which shows that they carry the query without this member.
  body.erase("deviceType");
  EXPECT_EQ(body, expectedQuery);

  auto all = posted();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].name, ZubClientQueuedMessageNotification);
  EXPECT_EQ(all[1].name, ZubClientSentMessageNotification);
  EXPECT_EQ(all[2].name, ZubClientMessageNotification);
  EXPECT_EQ(all[0].values, expectedQuery);
  EXPECT_EQ(all[1].values, expectedQuery);
  for (const auto& p : all) EXPECT_EQ(p.sender, client_.get());
  EXPECT_EQ(all[2].values["requestId"], id);
  EXPECT_EQ(all[2].values["answer"]["fullAnswerText"], "Forty-two.");
  ASSERT_TRUE(all[2].event);
  // The notification shares the client's own event object rather than a copy. The client still
  // holds it after the reply, unlike the request, because the event has yet to be completed and
  // recorded by the store manager.
  EXPECT_EQ(all[2].event, client_->messageEvent(id));
  EXPECT_EQ(client_->queuedMessage(id), nullptr) << "an answered request is not kept";

  auto points = pointsByName(all[2].event->dataPoints());
  EXPECT_EQ(points.at("requestId").value(), id);
  EXPECT_EQ(points.at("inputType").value(), "TEXT");
  // The type shows up twice: as the value of "inputType" and as a counter whose name is "Input"
  // followed by the type, here "InputTEXT".
  EXPECT_EQ(points.at("InputTEXT").value(), "1");
  EXPECT_EQ(points.at("locationEnabled").value(), "true");
  EXPECT_EQ(points.at("networkType").value(), std::to_string(ZubNetworkStatus::current()));
  EXPECT_EQ(points.at("TTSEnabled").value(), "true");
  EXPECT_TRUE(points.count("Waiting")) << "the waiting time ends with the reply";
  EXPECT_EQ(client_->nextRequestID() == id, false) << "a sent question drops the pending id";
}

TEST_F(ZubClientTest, SpokenQuestionSendsItsRecognitionAlternatives) {
  struct Case {
    const char* name;
    ZubClient::Interpretations interpretations;
    json expectedTexts;
  };
  // The plain text is a fallback for an empty list only. With alternatives scored 90, 85 (empty
  // text) and 0.25, the first and third are sent in their order. If alternatives were given but
  // all are empty, the array is sent empty and the text is not put in their place.
  const std::vector<Case> cases = {
      {"scored alternatives, empty ones skipped",
       {interpretation("how tall is it", 90), interpretation("", 85),
        interpretation("how small is it", 0.25)},
       json::array({{{"text", "how tall is it"}, {"confidence", 90}},
                    {{"text", "how small is it"}, {"confidence", 0.25}}})},
      {"only empty alternatives", {interpretation("", 90)}, json::array()},
      {"no alternatives", {}, json::array({{{"text", "how tall is it"}, {"confidence", 0}}})},
  };
  size_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client_->startZubQuery();
    std::string speechId = client_->nextRequestID();
    std::string id = client_->sendZubQuery("how tall is it", c.interpretations, ZubQueryTypeSpeech);
    EXPECT_EQ(id, speechId) << "the speech request and the query share the id";
    // The request count is cumulative: case 0 waits for one request and reads body 0, case 1 waits
    // for two and reads body 1. The index moves on only after the body has been read.
    ASSERT_TRUE(server_.waitForRequests(index + 1, 20));
    json body = sentBody(index++);
    EXPECT_EQ(body["query"]["inputType"], "SPEECH");
    EXPECT_EQ(body["query"]["inputTexts"], c.expectedTexts);
    // No location source is set in this test, so the member is left out altogether and the event
    // says "false" for "locationEnabled".
    EXPECT_FALSE(body["query"].contains("location"));
    auto points = pointsByName(client_->messageEvent(id)->dataPoints());
    EXPECT_TRUE(points.count("Input")) << "the input time ends at the send";
    // Success stays "0" here: it is set when the store manager completes the event, and this
    // fixture has none.
    EXPECT_EQ(points.at("success").value(), "0");
    EXPECT_EQ(points.at("InputSPEECH").value(), "1");
    EXPECT_EQ(points.at("locationEnabled").value(), "false");
  }
  // The replies are awaited once for the whole loop, so no question of this test is still open
  // when the fixture is torn down.
  ASSERT_TRUE(waitForReplies(cases.size()));
}

TEST_F(ZubClientTest, EachQueryTypeSendsItsInputType) {
  // Type 3 has no input type name. Such a question is still sent, with the key absent rather than
  // null or empty.
  const std::vector<std::pair<int, std::optional<std::string>>> cases = {
      {1, "TEXT"}, {2, "SPEECH"}, {6, "BTW"}, {11, "TUTORIAL"}, {3, std::nullopt}};
  for (size_t i = 0; i < cases.size(); ++i) {
    auto [type, name] = cases[i];
    SCOPED_TRACE(type);
    client_->sendZubQuery("question", {}, static_cast<ZubQueryType>(type));
    ASSERT_TRUE(server_.waitForRequests(i + 1, 20));
    json query = sentBody(i)["query"];
    if (name) {
      EXPECT_EQ(query["inputType"], *name);
    } else {
      EXPECT_FALSE(query.contains("inputType"));
    }
  }
  ASSERT_TRUE(waitForReplies(cases.size()));
}

TEST_F(ZubClientTest, QuestionsWithoutAStartGetTheirOwnIds) {
  std::string first = client_->sendZubQuery("one", {}, ZubQueryTypeText);
  std::string second = client_->sendZubQuery("two", {}, ZubQueryTypeText);
  EXPECT_NE(first, second);
  client_->startZubQuery();
  std::string pending = client_->nextRequestID();
  EXPECT_EQ(client_->nextRequestID(), pending) << "the pending id stays until a question is sent";
  EXPECT_NE(pending, second);
  // Two replies, not three: the question started last is never sent, so nothing will arrive for
  // it.
  ASSERT_TRUE(waitForReplies(2));
}

TEST_F(ZubClientTest, WhichServerIsAnsweredLocally) {
  client_->startZubQuery();
  std::string pending = client_->nextRequestID();
  // The command returns the pending id but does not use it up, so the next real question still
  // gets it, as checked below.
  EXPECT_EQ(client_->sendZubQuery("::which server::", {}, ZubQueryTypeText), pending);
  // Read without running the main loop: the local answer is posted before sendZubQuery returns. It
  // is also the only notification, since nothing is queued or sent for the command.
  auto all = posted();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, ZubClientMessageNotification);
  EXPECT_EQ(all[0].sender, ZubClient::classSender());
  EXPECT_EQ(all[0].values,
            json({{"byTheWay", {{"text", "Server: " + server_.url("/app-service/")}}}}));
  EXPECT_EQ(client_->nextRequestID(), pending);
  EXPECT_EQ(client_->queuedMessage(pending), nullptr);

  // Only the exact text is the command.
  client_->sendZubQuery("::Which server::", {}, ZubQueryTypeText);
  // Two messages in all: the local answer from above and the server's reply to the text with the
  // capital W. The single request checked below is the one for that second text.
  ASSERT_TRUE(waitForReplies(2));
  EXPECT_TRUE(server_.waitForRequests(1, 20));
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(ZubClientTest, FailureAnswersTheQuestionWithTheServerFailureText) {
  // An empty body is no reply even with status 200, so the client treats this as a failure.
  server_.setHandler([](const testsupport::RecordedRequest&) {
    return servicetest::reply(200, "", "application/json");
  });
  std::vector<std::string> logged;
  platform::Log::setSink(
      [&](platform::LogLevel, std::string_view line) { logged.emplace_back(line); });
  client_->setLocationSource([] { return ZubClient::Location{12.345678, 98.765432, 1, 2}; });
  std::string id = client_->sendZubQuery("my very private question", {}, ZubQueryTypeText);
  ASSERT_TRUE(waitForReplies(1));
  platform::Log::setSink(nullptr);

  auto replies = posted(ZubClientMessageNotification);
  EXPECT_EQ(
      replies[0].values,
      json({{"requestId", id},
            {"answer",
             {{"fullAnswerText", platform::StringTable::localizedString("VORDA_SERVER_FAIL")}}}}));
  // A failed question's event is not handed on, because the client records it as failed itself.
  // Passing it to the store manager as well would offer the same event for recording twice.
  EXPECT_FALSE(replies[0].event);
  // The request body contains both the question and the coordinates, and a transport failure
  // carries that body in its user info. Writing out the whole error would therefore put them in
  // the log. The latitude has enough digits not to match some other number by chance.
  for (const std::string& line : logged) {
    EXPECT_EQ(line.find("private question"), std::string::npos) << line;
    EXPECT_EQ(line.find("12.345678"), std::string::npos) << line;
  }
}

// A failed question is answered with the reason when there is no answer service at all (every
// question would fail alike), and with the invitation to try again otherwise.
TEST_F(ZubClientTest, AFailureWithoutAnAnswerServiceSaysWhy) {
  struct Case {
    const char* name;
    std::string service;
    const char* text;
  };
  // Setting the default address as the override is how the test produces the state without a
  // service: the client chooses its text by the address in force when the failure arrives, not by
  // the error, which is the same in both cases.
  const std::vector<Case> cases = {
      {"no service set", ZubVordaClient::kDefaultServiceURL, "NO_ANSWER_SERVICE"},
      {"a service set", server_.url("/app-service/"), "VORDA_SERVER_FAIL"},
  };
  // Serves only as the sender argument. The failure is handed to the client directly, so nothing
  // goes over the network and the notification can be checked straight after the call.
  auto transport = ZubVordaClient::create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZubVordaClient::setServiceURLOverride(c.service);
    const std::string id = std::string("request-") + c.text;
    platform::Error failure("platform.http", -1003, "the host was not found");
    // The body of the failed request is where the client finds the id of the question. This id was
    // never sent by the client, yet the failure is still answered under it.
    failure.userInfo.set(ZubVordaClient::kRequestBodyKey, json({{"requestId", id}}).dump());
    const size_t before = posted(ZubClientMessageNotification).size();
    client_->zubVordaClient(*transport, failure);
    auto replies = posted(ZubClientMessageNotification);
    ASSERT_EQ(replies.size(), before + 1);
    EXPECT_EQ(
        replies.back().values,
        json({{"requestId", id},
              {"answer", {{"fullAnswerText", platform::StringTable::localizedString(c.text)}}}}));
  }
  ZubVordaClient::setServiceURLOverride(server_.url("/app-service/"));
}

TEST_F(ZubClientTest, AnErrorDocumentFailsItsQuestionAtOnceAndCountsAsFailed) {
  struct Case {
    const char* name;
    int status;
    const char* body;  // "ID" stands for the question's request id
    bool fails;
  };
  // Status and content decide together. An error status fails the question unless the reply has an
  // answer that is an object, so the string "x" fails and the 500 with a full answer does not.
  // With a success status, a reply that has no answer is passed on as it is.
  const std::vector<Case> cases = {
      {"error status, error document", 503, R"({"message":"Service unavailable"})", true},
      {"error status, answer that is no object", 500, R"({"requestId":"ID","answer":"x"})", true},
      {"error status with an answer", 500,
       R"({"requestId":"ID","answer":{"fullAnswerText":"Still an answer."}})", false},
      {"success status without an answer", 200, R"({"requestId":"ID","byTheWay":{"text":"hello"}})",
       false},
  };
  const json failureAnswer = {
      {"fullAnswerText", platform::StringTable::localizedString("VORDA_SERVER_FAIL")}};
  std::map<std::string, bool> failedIds;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.setHandler([&c](const testsupport::RecordedRequest& request) {
      std::string id = parsed(request.body).value("requestId", "");
      std::string body = c.body;
      // Puts the question's real id into the canned body. The search is case-sensitive, so it
      // skips the key "requestId", whose last letter is lower-case, and finds the value "ID". The
      // error document has no placeholder and is sent unchanged.
      if (size_t at = body.find("ID"); at != std::string::npos) body.replace(at, 2, id);
      return servicetest::reply(c.status, body, "application/json");
    });
    // Earlier cases have left their own messages, so the wait is for one more than there are now.
    size_t before = posted(ZubClientMessageNotification).size();
    client_->startZubQuery();
    std::string id = client_->sendZubQuery("how tall is the tower", {}, ZubQueryTypeText);
    ASSERT_TRUE(waitForReplies(before + 1));
    Posted reply = posted(ZubClientMessageNotification).back();
    if (c.fails) {
      EXPECT_EQ(reply.values, json({{"requestId", id}, {"answer", failureAnswer}}));
      // The missing event separates the two outcomes: a failure is recorded by the client, while a
      // reply passes its event on.
      EXPECT_FALSE(reply.event);
    } else {
      EXPECT_EQ(reply.values.value("requestId", ""), id);
      EXPECT_NE(reply.values, json({{"requestId", id}, {"answer", failureAnswer}}));
      EXPECT_TRUE(reply.event);
    }
    failedIds[id] = c.fails;
  }
  // The failed questions are counted as failed; the replied ones are the store manager's.
  client_.reset();
  std::map<std::string, std::string> failedCounts;
  for (const auto& points : metrics_->recorded()) {
    auto byName = pointsByName(points);
    failedCounts[byName.at("requestId").value().value_or("")] =
        byName.at("failed").value().value_or("");
  }
  for (const auto& [id, fails] : failedIds) {
    SCOPED_TRACE(id);
    if (fails) {
      EXPECT_EQ(failedCounts[id], "1");
    } else {
      // Replied questions are absent rather than recorded with "0", because there is no store
      // manager in this fixture to record their events.
      EXPECT_EQ(failedCounts.count(id), 0u);
    }
  }
}

TEST_F(ZubClientTest, FailureThatNamesNoQuestionIsIgnored) {
  struct Case {
    const char* name;
    std::optional<std::string> requestBody;
  };
  const std::vector<Case> cases = {
      {"no request body", std::nullopt},
      {"body without an id", R"({"query":{},"deviceType":{}})"},
      {"body with an empty id", R"({"requestId":""})"},
      {"body that is no JSON", "not json"},
  };
  // The id in the request body is the only link from a failure to its question. Without a body,
  // without an id, with an empty id or with text that does not parse, there is nothing to answer,
  // so the client must post nothing and must not throw.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Error error(ZubVordaClient::kErrorDomain, 500, ZubVordaClient::kErrorDescription);
    if (c.requestBody) error.userInfo.set("requestBody", *c.requestBody);
    client_->zubVordaClient(*client_->vordaClient(), error);
  }
  EXPECT_TRUE(posted().empty());
}

TEST_F(ZubClientTest, ReplyEventsAndTimeOutMarks) {
  // A reply for a question this client never sent gets a fresh event.
  client_->zubVordaClient(*client_->vordaClient(), json{{"requestId", "R-unknown"}});
  auto replies = posted(ZubClientMessageNotification);
  ASSERT_EQ(replies.size(), 1u);
  ASSERT_TRUE(replies[0].event);
  auto points = pointsByName(replies[0].event->dataPoints());
  EXPECT_EQ(points.at("requestId").value(), "R-unknown");
  EXPECT_TRUE(points.count("networkType"));
  EXPECT_EQ(points.at("TTSEnabled").value(), "true");

  // A reply without an id is posted as it came, without an event; an array carries nothing.
  client_->zubVordaClient(*client_->vordaClient(), json{{"byTheWay", {{"text", "hello"}}}});
  // The array is still posted, but with no values, so it counts as the third message below.
  client_->zubVordaClient(*client_->vordaClient(), json::array({1}));
  replies = posted(ZubClientMessageNotification);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[1].values, json({{"byTheWay", {{"text", "hello"}}}}));
  EXPECT_FALSE(replies[1].event);
  EXPECT_EQ(replies[2].values, json::object());

  client_->startZubQuery();
  std::string id = client_->nextRequestID();
  // A question can be marked as soon as it is started. The second mark must not add another point,
  // and the unknown id must be ignored.
  client_->setQueryTimedOut(id);
  client_->setQueryTimedOut(id);
  client_->setQueryTimedOut("R-never-sent");
  // The raw list is walked here because pointsByName would hide a second "timeout" point.
  std::vector<ZORDataPoint> all = client_->messageEvent(id)->dataPoints();
  int timeouts = 0;
  for (const auto& point : all) {
    if (point.name() == "timeout") {
      ++timeouts;
      EXPECT_EQ(point.value(), "1");
    }
  }
  EXPECT_EQ(timeouts, 1);
}

TEST_F(ZubClientTest, ReleaseRecordsTheQuestionsThatGotNoReply) {
  server_.setHandler([](const testsupport::RecordedRequest&) {
    return servicetest::reply(200, "", "application/json");
  });
  client_->startZubQuery();
  std::string unanswered = client_->nextRequestID();
  // A reply for an id the client never sent creates an event and hands it on. That nothing is
  // recorded at this point shows that the client leaves answered questions to the store manager.
  client_->zubVordaClient(*client_->vordaClient(), json{{"requestId", "R-answered"}});
  ASSERT_TRUE(metrics_->recorded().empty());
  // Release records what is still open. A question that was only started and never sent counts as
  // unanswered too.
  client_.reset();
  auto recorded = metrics_->recorded();
  ASSERT_EQ(recorded.size(), 1u) << "the answered question's event is the store manager's";
  auto points = pointsByName(recorded[0]);
  EXPECT_EQ(points.at("requestId").value(), unanswered);
  EXPECT_EQ(points.at("failed").value(), "1");
  // These two times end with a reply. With none, the points are left out rather than recorded as
  // zero.
  EXPECT_FALSE(points.count("Total"));
  EXPECT_FALSE(points.count("Waiting"));
}

// A question is kept only until its event is recorded; the request only until its answer.
TEST_F(ZubClientTest, EachQuestionIsForgottenOnceItsEventIsRecorded) {
  // Set further down, before the question that is meant to fail is sent, so the handler already
  // knows the id when that request arrives.
  std::string failing;
  server_.setHandler([&failing](const testsupport::RecordedRequest& request) {
    json body = parsed(request.body);
    std::string id = body.value("requestId", "");
    if (id == failing) return servicetest::reply(200, "", "application/json");
    json reply = {{"requestId", id}, {"answer", {{"fullAnswerText", "Forty-two."}}}};
    return servicetest::reply(200, reply.dump(), "application/json");
  });

  // Answered: the request goes with the reply, the event once the store manager records it.
  client_->startZubQuery();
  std::string answered = client_->sendZubQuery("how tall is the tower", {}, ZubQueryTypeText);
  // The reply is delivered on the main loop, which has not run since the send, so the request is
  // still kept here whatever the server has done.
  EXPECT_TRUE(client_->queuedMessage(answered));
  ASSERT_TRUE(waitForReplies(1));
  EXPECT_FALSE(client_->queuedMessage(answered));
  std::shared_ptr<ZORMetricEvent> event = posted(ZubClientMessageNotification)[0].event;
  ASSERT_TRUE(event);
  client_->setQueryTimedOut(answered);  // still the client's to mark until it is recorded
  // The test stands in for the store manager, which this fixture lacks. Recording the event is
  // what allows the client to forget the question.
  metrics_->recordMetricEvent(*event);

  // Failed: recorded as failed at once, and forgotten.
  client_->startZubQuery();
  failing = client_->nextRequestID();
  client_->sendZubQuery("and the bridge?", {}, ZubQueryTypeText);
  ASSERT_TRUE(waitForReplies(2));
  EXPECT_FALSE(client_->messageEvent(failing));
  EXPECT_FALSE(client_->queuedMessage(failing));
  EXPECT_FALSE(client_->messageEvent(answered));

  // Started and given up for a newer start: recorded as failed, and forgotten.
  client_->startZubQuery();
  std::string abandoned = client_->nextRequestID();
  client_->startZubQuery();
  EXPECT_FALSE(client_->messageEvent(abandoned));
  EXPECT_EQ(client_->keptQueryCount(), 1u);  // the question started last
  EXPECT_EQ(client_->waitingRequestCount(), 0u);

  std::map<std::string, std::string> failed;
  for (const auto& points : metrics_->recorded()) {
    auto byName = pointsByName(points);
    failed[byName.at("requestId").value().value_or("")] = byName.at("failed").value().value_or("");
  }
  // The map is compared as a whole, so it also shows that the question started last, which is
  // still kept, has not been recorded yet.
  EXPECT_EQ(failed, (std::map<std::string, std::string>{
                        {answered, "0"}, {failing, "1"}, {abandoned, "1"}}));
}

// Leaving: what got no answer is recorded before the session's last upload, once.
TEST_F(ZubClientTest, UnansweredQuestionsAreRecordedWhenAskedAndOnlyOnce) {
  server_.setHandler([](const testsupport::RecordedRequest&) {
    testsupport::ScriptedReply never;
    never.delay = 600;  // no reply while the test runs
    return never;
  });
  client_->startZubQuery();
  // Sets up the two kinds of unanswered question: this one is out and waiting for its reply, the
  // next is only started. The reply handed over below adds an answered one, which must not be
  // recorded here.
  std::string sent = client_->sendZubQuery("how tall is the tower", {}, ZubQueryTypeText);
  client_->startZubQuery();
  std::string started = client_->nextRequestID();
  client_->zubVordaClient(*client_->vordaClient(), json{{"requestId", "R-answered"}});

  client_->recordUnansweredQueries();
  auto recorded = metrics_->recorded();
  ASSERT_EQ(recorded.size(), 2u) << "the answered question's event is the store manager's";
  std::set<std::string> ids;
  for (const auto& points : recorded) {
    auto byName = pointsByName(points);
    ids.insert(byName.at("requestId").value().value_or(""));
    EXPECT_EQ(byName.at("failed").value(), "1");
    EXPECT_FALSE(byName.count("Total"));
    EXPECT_FALSE(byName.count("Waiting"));
  }
  EXPECT_EQ(ids, (std::set<std::string>{sent, started}));
  EXPECT_FALSE(client_->queuedMessage(sent));
  // Release also records open questions. The count staying at two shows that the first call made
  // the client forget them.
  client_.reset();
  EXPECT_EQ(metrics_->recorded().size(), 2u);
}

// The question client over a real answer store: history and the stored answer.
class ZubClientStoreTest : public ZubClientTest {
 protected:
  void SetUp() override {
    ZubClientTest::SetUp();
    auto opened = platform::PersistentStore::open(dir_ / "Zub.cd.sqlite", ZubModel::shared());
    ASSERT_TRUE(opened) << opened.error().toString();
    store_ = *opened;
    main_ = platform::ManagedObjectContext::create(store_);
    // The client gets a function rather than a context and asks it when it needs the store, so a
    // test can replace the source later.
    client_->setManagedObjectContextSource([this] { return main_; });
  }
  void TearDown() override {
    // The order matters. Opening the gate first lets a handler that is still waiting return before
    // the server stops. The storage queue then finishes its work before the manager goes, and the
    // base class releases the client last. Tests that create no manager skip the queue step.
    gate_.open();
    server_.stop();
    if (manager_) manager_->storageQueue()->waitUntilIdle();
    manager_.reset();
    ZubClientTest::TearDown();
  }
  // Stores an answer with the given entity ids (question ids, answer ids) at `sortDate`.
  void storeAnswer(double sortDate, const std::vector<std::string>& questionIds,
                   const std::vector<std::string>& answerIds) {
    auto answer = ZubAnswer::insertInManagedObjectContext(main_);
    // The id is derived from the date, for example "stored-105.000000" for 105, so answers with
    // different dates have different ids.
    answer->setRequestID("stored-" + std::to_string(sortDate));
    answer->setSortDate(sortDate);
    for (const auto& id : questionIds) {
      auto entity = std::dynamic_pointer_cast<ZubQuestionEntity>(
          main_->insertNewObject(ZubQuestionEntity::entityName()));
      entity->setId(id);
      entity->setAnswer(answer);
    }
    for (const auto& id : answerIds) {
      auto entity = std::dynamic_pointer_cast<ZubAnswerEntity>(
          main_->insertNewObject(ZubAnswerEntity::entityName()));
      entity->setId(id);
      entity->setAnswer(answer);
    }
    // save() gives a value that is false on success. Saving is needed so that other contexts on
    // the same store can see the answer.
    ASSERT_FALSE(main_->save());
  }
  std::shared_ptr<ZubAnswer> storedAnswer(const std::string& requestId) {
    // A new context on each call reads what is in the store rather than objects loaded earlier.
    // The member keeps that context alive while the caller uses the returned object, until the
    // next call replaces it.
    reader_ = platform::ManagedObjectContext::create(store_);
    auto found = fetchObjectsForEntityName(reader_, ZubAnswer::entityName(),
                                           platform::Predicate::equalTo("requestID", requestId));
    // A failed fetch, no match and more than one match all give null, so a question stored twice
    // fails the caller's check.
    if (!found || found->size() != 1) return nullptr;
    return std::dynamic_pointer_cast<ZubAnswer>((*found)[0]);
  }

  // Declared before the store, so it is destroyed after it: the database is released before its
  // directory is removed.
  testsupport::TempDir dir_;
  std::shared_ptr<platform::PersistentStore> store_;
  std::shared_ptr<platform::ManagedObjectContext> main_;
  std::shared_ptr<platform::ManagedObjectContext> reader_;
  std::shared_ptr<ZubPersistantStoreManager> manager_;
  testsupport::Latch gate_;
};

TEST_F(ZubClientStoreTest, HistoryHoldsTheEntitiesOfTheFiveNewestAnswers) {
  // Ten answers; of the five newest, two have no entities at all.
  for (int i = 0; i < 5; ++i) storeAnswer(100 + i, {"[old" + std::to_string(i) + "]"}, {});
  storeAnswer(105, {}, {});
  // Covers the bracket rule: one pair is removed, and only when both ends have one. "[[twice]]"
  // becomes "[twice]", "ends]" and "[starts" stay as they are, and "[]" becomes an empty string
  // that is kept.
  storeAnswer(106, {"[[twice]]", "[once]"}, {"ends]", "[starts", "[]"});
  storeAnswer(107, {}, {"[a1]", "a2"});
  storeAnswer(108, {}, {});
  storeAnswer(109, {"[newest]"}, {});

  // Newest first. The five newest answers are those dated 105 to 109; 105 and 108 have no entities
  // and are left out, but they still use up their places, so "[old4]" from 104 does not move up
  // and three entries remain.
  const json expected = json::array({
      {{"questionEntities", {"newest"}}, {"answerEntities", json::array()}},
      {{"questionEntities", json::array()}, {"answerEntities", {"a1", "a2"}}},
      {{"questionEntities", {"[twice]", "once"}}, {"answerEntities", {"ends]", "[starts", ""}}},
  });
  EXPECT_EQ(client_->history(), expected);

  client_->sendZubQuery("and then?", {}, ZubQueryTypeText);
  ASSERT_TRUE(waitForReplies(1));
  EXPECT_EQ(sentBody()["history"], expected);
  EXPECT_EQ(posted(ZubClientQueuedMessageNotification)[0].values["history"], expected);
}

// Every query sends the history: its answers' entities come in one read per relationship, however
// many answers there are.
TEST_F(ZubClientStoreTest, HistoryReadsTheEntitiesOfAllItsAnswersAtOnce) {
  for (int i = 0; i < 5; ++i) {
    std::string n = std::to_string(i);
    storeAnswer(100 + i, {"q" + n + "a", "q" + n + "b"}, {"a" + n + "a", "a" + n + "b"});
  }
  // The main context has just inserted these objects and could answer from memory. A fresh one has
  // to read them from the store, which makes the statement count meaningful.
  auto fresh = platform::ManagedObjectContext::create(store_);
  client_->setManagedObjectContextSource([fresh] { return fresh; });
  uint64_t before = store_->statementCount();
  json history = client_->history();
  uint64_t statements = store_->statementCount() - before;
  ASSERT_EQ(history.size(), 5u);
  EXPECT_EQ(history[0],
            json({{"questionEntities", {"q4a", "q4b"}}, {"answerEntities", {"a4a", "a4b"}}}));
  // Reading the entities answer by answer would take 1 + 5 × 2 = 11 statements.
  EXPECT_LE(statements, 3u) << "one for the answers, one per relationship";
}

TEST_F(ZubClientStoreTest, TheStoredQuestionGoesFromQueuedToSentToAnswered) {
  manager_ = ZubPersistantStoreManager::create(store_);
  server_.setHandler([this](const testsupport::RecordedRequest& request) {
    // Holds the reply back until the test has looked at the stored question in its waiting state.
    gate_.wait();
    json reply = {{"requestId", parsed(request.body)["requestId"]},
                  {"answer", {{"template", "answer"}, {"fullAnswerText", "Forty-two."}}}};
    return servicetest::reply(200, reply.dump(), "application/json");
  });
  std::string id = client_->sendZubQuery("What is the answer?", {}, ZubQueryTypeText);
  // The manager writes on its own queue, so the store may be read only after that queue has
  // drained.
  manager_->storageQueue()->waitUntilIdle();
  auto waiting = storedAnswer(id);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->inputText(), "What is the answer?");
  ASSERT_TRUE(waiting->queued());
  ASSERT_TRUE(waiting->sent()) << "the sent mark follows the queued one";
  // Less or equal, because the two marks can fall on the same clock value.
  EXPECT_LE(*waiting->queued(), *waiting->sent());
  EXPECT_FALSE(waiting->received());

  gate_.open();
  ASSERT_TRUE(waitForReplies(1));
  // The reply notification only starts the storing. Without this second wait the answer could be
  // read before it is written.
  manager_->storageQueue()->waitUntilIdle();
  auto answered = storedAnswer(id);
  ASSERT_TRUE(answered);
  ASSERT_TRUE(answered->received());
  EXPECT_LE(*answered->sent(), *answered->received());
  EXPECT_EQ(answered->displayAnswer(), "Forty-two.");
  EXPECT_EQ(answered->template_(), "answer");

  auto recorded = metrics_->recorded();
  ASSERT_EQ(recorded.size(), 1u) << "the store manager completes and records the event";
  auto points = pointsByName(recorded[0]);
  EXPECT_EQ(points.at("requestId").value(), id);
  EXPECT_EQ(points.at("success").value(), "1");
  // "Total" and "Processing" are there because the event was completed; questions recorded by the
  // client as unanswered lack "Total".
  EXPECT_TRUE(points.count("Total"));
  EXPECT_TRUE(points.count("Processing"));
}

TEST_F(ZubClientStoreTest, AFailedQueryIsStoredWithTheServerFailureText) {
  manager_ = ZubPersistantStoreManager::create(store_);
  server_.setHandler([](const testsupport::RecordedRequest&) {
    return servicetest::reply(500, "<html>Internal error</html>", "text/html");
  });
  std::string id = client_->sendZubQuery("Will this fail?", {}, ZubQueryTypeText);
  ASSERT_TRUE(waitForReplies(1));
  manager_->storageQueue()->waitUntilIdle();
  auto answer = storedAnswer(id);
  ASSERT_TRUE(answer);
  // The client reports the failure as an ordinary message with an answer text, so the manager
  // stores it and marks it received like a real answer.
  EXPECT_EQ(answer->displayAnswer(), platform::StringTable::localizedString("VORDA_SERVER_FAIL"));
  EXPECT_TRUE(answer->received());
}

// The time-out mark (main loop) and the store manager's recording of the same question's event
// (storage queue) meet on one event: it is recorded once, with the mark or without it.
class ZubClientTimeOutTest : public ZubClientStoreTest {
 protected:
  void SetUp() override {
    ZubClientStoreTest::SetUp();
    manager_ = ZubPersistantStoreManager::create(store_);
  }
  // A reply without an answer: the store manager completes and records the question's event.
  void reply(const std::string& id) {
    client_->zubVordaClient(*client_->vordaClient(), json{{"requestId", id}});
  }
  // The recordings of the question `id`.
  std::vector<std::map<std::string, ZORDataPoint>> recordsOf(const std::string& id) {
    std::vector<std::map<std::string, ZORDataPoint>> found;
    for (const auto& points : metrics_->recorded()) {
      auto byName = pointsByName(points);
      // Some recordings have no "requestId", because recording an event a second time finds it
      // emptied. The count check keeps at() from throwing on those.
      if (byName.count("requestId") && byName.at("requestId").value() == id) {
        found.push_back(byName);
      }
    }
    return found;
  }
  // Recordings that carried anything (the metrics library drops empty ones).
  size_t nonEmptyRecords() {
    size_t count = 0;
    for (const auto& points : metrics_->recorded()) count += points.empty() ? 0 : 1;
    return count;
  }
};

TEST_F(ZubClientTimeOutTest, EachOrderOfTimeOutAndReplyRecordsTheQuestionOnce) {
  struct Case {
    const char* steps;  // T: the time-out mark; R: a reply, stored and recorded
    const char* timeout;
  };
  const std::vector<Case> cases = {
      {"TR", "1"},    // a late reply after the time-out
      {"RT", "0"},    // the time-out after the reply changes nothing
      {"TRTR", "1"},  // marked again and answered again: still one recording
  };
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    client_->startZubQuery();
    const std::string id = client_->nextRequestID();
    ids.push_back(id);
    // Runs the letters in order. For "TRTR" the first reply records the event with the mark and
    // empties it, so the second mark and reply must not produce another recording.
    for (const char* step = c.steps; *step != '\0'; ++step) {
      if (*step == 'T') client_->setQueryTimedOut(id);
      if (*step == 'R') {
        reply(id);
        // Waiting after each reply keeps the steps from overlapping, so every case tests one fixed
        // order. The race is left to the next test.
        manager_->storageQueue()->waitUntilIdle();
      }
    }
    auto records = recordsOf(id);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("timeout").value(), c.timeout);
    EXPECT_EQ(records[0].at("success").value(), "1");
    // Nothing is left behind in the event to be recorded later.
    EXPECT_TRUE(client_->messageEvent(id)->dataPoints().empty());
  }
  // Releasing the client records none of them again, and nothing else was recorded (a second
  // recording of a question would have lost its "requestId").
  client_.reset();
  for (const std::string& id : ids) EXPECT_EQ(recordsOf(id).size(), 1u);
  EXPECT_EQ(nonEmptyRecords(), ids.size());
}

TEST_F(ZubClientTimeOutTest, TimeOutRacingTheRecordingRecordsOnce) {
  // Many rounds, because the scheduler decides in each one whether the mark or the recording comes
  // first.
  const int kRounds = 200;
  std::vector<std::string> ids;
  for (int round = 0; round < kRounds; ++round) {
    client_->startZubQuery();
    const std::string id = client_->nextRequestID();
    ids.push_back(id);
    // The recording waits behind the latch; opening it lets the storage queue record while the
    // main loop marks the time-out.
    auto latch = std::make_shared<testsupport::Latch>();
    // The task holds its own share of the latch, so the latch lives until the wait has returned.
    manager_->storageQueue()->async([latch] { latch->wait(); });
    reply(id);
    latch->open();
    // Repeating the call gives the mark several chances to meet the recording; however many of
    // them land, the event may carry the mark at most once.
    for (int i = 0; i < 3; ++i) client_->setQueryTimedOut(id);
    manager_->storageQueue()->waitUntilIdle();
  }
  client_.reset();
  // recordsOf cannot see a second recording that has lost its id, so the total is checked too: 200
  // questions must leave exactly 200 recordings with content.
  ASSERT_EQ(nonEmptyRecords(), static_cast<size_t>(kRounds));
  for (const std::string& id : ids) {
    auto records = recordsOf(id);
    ASSERT_EQ(records.size(), 1u) << id;
    // Marked before the recording or not at all: never half a mark.
    ASSERT_TRUE(records[0].count("timeout")) << id;
    const std::string timeout = records[0].at("timeout").value().value_or("");
    EXPECT_TRUE(timeout == "0" || timeout == "1") << timeout;
    EXPECT_EQ(records[0].at("success").value(), "1");
  }
}

}  // namespace
