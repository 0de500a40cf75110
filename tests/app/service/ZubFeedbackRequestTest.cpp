/*
 * Runs feedback requests against the fixture's scripted HTTP server and checks what the completion
 * callback reports and what was posted. For each table row the first test queues one reply, sends,
 * pumps the loop until the request says it is finished, then checks the outcome and the body the
 * server recorded. The second test drops its request before the reply and uses a later exchange to
 * tell when the first is over.
 */
#include "app/service/ZubFeedbackRequest.h"

#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "ServiceTestSupport.h"

namespace servicetest {
namespace {

class ZubFeedbackRequestTest : public ServiceFixture {};

TEST_F(ZubFeedbackRequestTest, ReportsOnceWhetherTheServiceAcceptedTheRating) {
  struct Case {
    const char* name;
    testsupport::ScriptedReply reply;
    bool accepted;
  } cases[] = {
      {"OK", reply(200, R"({"status":"OK"})"), true},
      {"object without a status", reply(200, "{}"), true},
      {"error member", reply(200, R"({"status":"OK","error":"late"})"), false},
      {"refused", reply(400, R"({"error":"Feedback needs requestId"})"), false},
      {"status not OK", reply(200, R"({"status":"ok"})"), false},
      {"status not a string", reply(200, R"({"status":1})"), false},
      {"no body", reply(503, ""), false},
      {"not JSON", reply(200, "OK", "text/plain"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear();
    server_.enqueue(c.reply);
    // A list rather than a flag, so that a repeated callback shows: one acceptance must give
    // exactly {true}, and {true, true} fails.
    std::vector<bool> outcomes;
    auto request = ZubFeedbackRequest::create("req-1", false,
                                              [&](bool accepted) { outcomes.push_back(accepted); });
    request->send();
    request->send();  // once only
    ASSERT_TRUE(runUntil([&] { return request->isFinished(); }));
    EXPECT_EQ(outcomes, std::vector<bool>{c.accepted});
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    auto body = parsed(requests[0].body);
    EXPECT_EQ(body["isGoodFeedback"], false);
    EXPECT_EQ(body["requestId"], "req-1");
    EXPECT_TRUE(body.contains("deviceType"));
  }
}

TEST_F(ZubFeedbackRequestTest, RequestLetGoBeforeItsReplyCompletesSilently) {
  server_.enqueue(reply(200, R"({"status":"OK"})"));
  auto later = reply(200, R"({"status":"OK"})");
  later.delay = 0.5;
  server_.enqueue(later);
  bool called = false;
  auto request = ZubFeedbackRequest::create("req-2", true, [&](bool) { called = true; });
  request->send();
  request.reset();
  // A second rating, answered after the first: once it is back, the first has been handled.
  ASSERT_TRUE(server_.waitForRequests(1, 10));
  // The server has the first request by now, so the undelayed reply belongs to that one and the
  // half-second one is left for this rating.
  bool second = false;
  auto next = ZubFeedbackRequest::create("req-3", true, [&](bool) { second = true; });
  next->send();
  ASSERT_TRUE(runUntil([&] { return second; }));
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace servicetest
