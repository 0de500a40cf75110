/*
 * Follows a rating of the newest answer from the button press, over HTTP to a local server, to the
 * stored flag, the follow-up question or the error message. The fixture records questions in
 * asked_ and messages in messages_, and the server plays back replies that must be queued before
 * the press. A press only starts the exchange: rate comes first, then waitForOutcome runs the main
 * loop, and only then do the results hold. Tests compare the main context with a fresh one, which
 * shows whether the rating really reached the store.
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/conversation/ConversationTestSupport.h"
#include "app/conversation/ZubAnswerFeedback.h"
#include "app/conversation/ZubConversationAnswerFooterCell.h"
#include "app/service/ZubClientNotifications.h"
#include "app/service/ZubVordaClient.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "support/TestHttpServer.h"

namespace conversationtest {
namespace {

// The content type is JSON even for bodies that are not, so the malformed cases differ in nothing
// but their content and status.
testsupport::ScriptedReply reply(int status, std::string body) {
  testsupport::ScriptedReply scripted;
  scripted.status = status;
  scripted.body = std::move(body);
  scripted.contentType = "application/json";
  return scripted;
}

// The newest of two answers offers its rating buttons; ratings go to a local answer service, on
// the real clock (the exchange is real HTTP on 127.0.0.1).
class ConversationFeedbackTest : public ConversationFixture {
 protected:
  void SetUp() override {
    ConversationFixture::SetUp();
    platform::Clock::setCurrent(nullptr);
    ASSERT_TRUE(server_.start());
    server_.setRequestsPerConnection(1);
    ZubVordaClient::setServiceURLOverride(server_.url("/app-service/"));
    // Fixed because the tests compare questions and messages with their English wording.
    platform::Locale::setOverride("en_US");
    // The follow-up question is recorded here instead of being sent, so the server sees ratings
    // only and its requests can be counted exactly.
    conversation_->setQuestionSender([this](const std::string& question, ZubQueryType type) {
      asked_.emplace_back(question, type);
    });
    // Collects the texts meant for the user. Notifications without a "byTheWay" entry are passed
    // over, and an entry without a text is recorded as an empty string.
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        ZubClientMessageNotification, nullptr, [this](const platform::Notification& note) {
          if (const nlohmann::json* btw = note.userInfo.json("byTheWay")) {
            messages_.push_back(btw->value("text", ""));
          }
        });
    apply([&](auto moc) {
      addAnswer(moc, "first");
      // Keeps the ID rather than the object, since the tests look the same answer up in several
      // contexts.
      newest_ = addAnswer(moc, "Tell me a joke")->objectID();
    });
    show();
  }
  void TearDown() override {
    // The observer's callback captures this fixture, so it has to go before the fixture does.
    platform::NotificationCenter::defaultCenter().removeObserver(token_);
    ZubVordaClient::setServiceURLOverride("");
    platform::Locale::setOverride("");
    ConversationFixture::TearDown();
  }

  std::shared_ptr<ZubConversationAnswerFooterCell> footerCell() {
    auto answer = object<ZubAnswer>(main_, newest_);
    // The row is worked out afresh on each call from the answer as it is now, so callers should
    // fetch the cell again after a change.
    ui::IndexPath path{1, ZubConversationModel::footerRowForAnswer(*answer)};
    // The table has cells only for rows on screen, so the footer is scrolled into view and laid
    // out before it is asked for.
    table().scrollToRowAtIndexPath(path, ui::TableViewScrollPosition::Bottom, false);
    table().layoutIfNeeded();
    return std::dynamic_pointer_cast<ZubConversationAnswerFooterCell>(
        table().cellForRowAtIndexPath(path));
  }
  // Presses a rating button of the newest answer's footer and waits for the outcome.
  void rate(bool good) {
    // The asserts leave just this helper when they fail; the test that called it carries on. The
    // press returns while the exchange is still open, so tests call waitForOutcome next.
    auto cell = footerCell();
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->hasFeedback());
    (good ? cell->goodAnswerButton() : cell->badAnswerButton())
        ->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  }
  bool waitForOutcome() {
    auto feedback = conversation_->answerFeedback();
    // Success and failure both end the pending state, so true says only that the exchange is over.
    // False means that 20 seconds passed first.
    return platform::RunLoop::main().runUntil([&] { return !feedback->isPending(newest_); }, 20);
  }
  // The rating as the store holds it, read by a context of its own.
  bool storedFeedbackSent() {
    auto reader = context();
    auto answer = object<ZubAnswer>(reader, newest_);
    // A deleted answer reads as not rated.
    return answer && answer->isFeedbackSentValue();
  }

  testsupport::TestHttpServer server_;
  platform::ObjectID newest_;
  std::vector<std::pair<std::string, ZubQueryType>> asked_;
  std::vector<std::string> messages_;
  platform::ObserverToken token_ = 0;
};

TEST_F(ConversationFeedbackTest, AcceptedRatingMarksTheAnswerAndAsksTheLocalisedQuestion) {
  struct Case {
    bool good;
    const char* question;
  } cases[] = {{true, "That was a good answer."}, {false, "That was a bad answer."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.good);
    // Both ratings run against one fixture, so the first round's request and question are cleared
    // to keep the counts below at one.
    server_.clear();
    asked_.clear();
    // Back to unrated, as stored.
    apply([&](auto moc) { object<ZubAnswer>(moc, newest_)->setIsFeedbackSentValue(false); });
    // Queued before the press, because the request may arrive as soon as the run loop turns.
    server_.enqueue(reply(200, R"({"status":"OK"})"));
    rate(c.good);
    ASSERT_TRUE(waitForOutcome());
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("X-Tnx-Target"),
              std::optional<std::string>("ZubVordaService.Feedback"));
    auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body["isGoodFeedback"], c.good);
    // The newest answer is the second one the fixture adds, and the rating must name that one and
    // not "r1".
    EXPECT_EQ(body["requestId"], "r2");
    EXPECT_TRUE(object<ZubAnswer>(main_, newest_)->isFeedbackSentValue());
    EXPECT_TRUE(storedFeedbackSent());
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].first, c.question);
    EXPECT_EQ(asked_[0].second, ZubQueryTypeText);
    EXPECT_TRUE(messages_.empty());
    // The buttons are gone from the footer at once.
    auto cell = footerCell();
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->hasFeedback());
  }
}

TEST_F(ConversationFeedbackTest, RefusedOrFailedRatingKeepsTheButtonsAndSaysSo) {
  struct Case {
    const char* name;
    // HTTP status 200 is not enough for success: the last three cases have it and still count as
    // refused, because the body must be an object whose status is "OK".
    testsupport::ScriptedReply reply;
  } cases[] = {
      {"server error without a body", reply(500, "")},
      {"error reply", reply(400, R"({"error":"Feedback needs isGoodFeedback"})")},
      {"reply that is no JSON", reply(200, "<html>busy</html>")},
      {"status other than OK", reply(200, R"({"status":"FAILED"})")},
      {"no object", reply(200, "[]")},
  };
  // All cases use the same answer without resetting it. This works because a failed rating leaves
  // it unrated, and so each round also proves that the user can try again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    server_.enqueue(c.reply);
    rate(true);
    ASSERT_TRUE(waitForOutcome());
    EXPECT_FALSE(object<ZubAnswer>(main_, newest_)->isFeedbackSentValue());
    EXPECT_FALSE(storedFeedbackSent());
    EXPECT_TRUE(asked_.empty());
    // Comparing the whole list also proves that each failure is reported exactly once.
    EXPECT_EQ(messages_,
              std::vector<std::string>{"Your feedback could not be sent. Please try again."});
    auto cell = footerCell();
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->hasFeedback());
    EXPECT_TRUE(cell->goodAnswerButton()->isEnabled());
    EXPECT_TRUE(cell->badAnswerButton()->isEnabled());
    EXPECT_FALSE(cell->isLoadingContent());
  }
}

TEST_F(ConversationFeedbackTest, SecondPressWhileTheFirstIsOnTheWaySendsNothing) {
  auto slow = reply(200, R"({"status":"OK"})");
  // Holds the reply back for 0.2 seconds, which leaves time to look at the cell between press and
  // outcome.
  slow.delay = 0.2;
  server_.enqueue(slow);
  rate(true);
  auto cell = footerCell();
  EXPECT_FALSE(cell->goodAnswerButton()->isEnabled());
  EXPECT_FALSE(cell->badAnswerButton()->isEnabled());
  // The footer loads content while its rating is on its way: a scripted run waits for it.
  EXPECT_TRUE(cell->isLoadingContent());
  // Calls the handler directly, past the disabled buttons, to show that it turns away a second
  // rating itself while the first is pending.
  conversation_->handleFeedback(*cell, false);
  ASSERT_TRUE(waitForOutcome());
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_FALSE(footerCell()->isLoadingContent());
  // Once sent, the answer is not rated again.
  EXPECT_FALSE(
      conversation_->answerFeedback()->sendFeedback(*object<ZubAnswer>(main_, newest_), false));
}

TEST_F(ConversationFeedbackTest, LaterStorageSaveOfTheSameAnswerKeepsTheRating) {
  // A storage-side context read the answer before the rating was saved...
  auto early = context();
  auto stale = object<ZubAnswer>(early, newest_);
  // Makes sure that this context has seen the old value, false, before the rating is stored.
  ASSERT_FALSE(stale->isFeedbackSentValue());
  server_.enqueue(reply(200, R"({"status":"OK"})"));
  rate(true);
  ASSERT_TRUE(waitForOutcome());
  ASSERT_TRUE(storedFeedbackSent());
  // ...and saves other properties of it afterwards; so does a fresh one.
  stale->setSpokenAnswer(std::string("Spoken again."));
  platform::UserInfo info;
  // This save does not go through apply, so the test catches its notification and passes the
  // changes on by hand below.
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      platform::ManagedObjectContext::kDidSaveNotification, early.get(),
      [&info](const platform::Notification& n) { info = n.userInfo; });
  // The save returns an error value, so false means that it succeeded.
  ASSERT_FALSE(early->save());
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  // The main context already holds the rating. Merging a save from a context that read the older
  // value must not turn it back to false.
  if (auto changes = platform::SaveChanges::from(info)) main_->mergeChanges(*changes);
  announce(info);
  apply([&](auto moc) { object<ZubAnswer>(moc, newest_)->setTemplate(std::string("answer")); });
  apply([&](auto moc) { object<ZubAnswer>(moc, newest_)->setReceived(1'700'000'100.0); });

  EXPECT_TRUE(object<ZubAnswer>(main_, newest_)->isFeedbackSentValue());
  EXPECT_TRUE(storedFeedbackSent());
  auto reader = context();
  // The late save has to keep its own change as well: the rating survives without the spoken
  // answer being lost.
  EXPECT_EQ(object<ZubAnswer>(reader, newest_)->spokenAnswer(),
            std::optional<std::string>("Spoken again."));
  auto cell = footerCell();
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->hasFeedback());
}

TEST_F(ConversationFeedbackTest, AnswerDeletedWhileItsRatingIsOnTheWayStaysDeleted) {
  auto slow = reply(200, R"({"status":"OK"})");
  // The delay keeps the rating pending while the answer is deleted underneath it.
  slow.delay = 0.2;
  server_.enqueue(slow);
  rate(true);
  // The storage side deletes the answer (the conversation was cleared) meanwhile.
  apply([&](auto moc) { moc->deleteObject(object<ZubAnswer>(moc, newest_)); });
  // The deletion has reached the table before the reply is handled, leaving the first answer's
  // section alone.
  ASSERT_EQ(table().numberOfSections(), 1u);
  ASSERT_TRUE(waitForOutcome());
  // The server accepted the rating, but with the answer gone no follow-up question may be asked.
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(all<ZubAnswer>(context()).size(), 1u);
  // Handling the late reply must not leave an unsaved edit behind, as a later save could then
  // write the deleted answer back.
  EXPECT_FALSE(main_->hasChanges());
  EXPECT_EQ(table().numberOfSections(), 1u);
  // Nor does a storage-side save of the deleted answer bring it back.
  auto late = context();
  // The lookup may come back null for a deleted answer. The count below has to hold either way.
  if (auto answer = object<ZubAnswer>(late, newest_)) {
    answer->setIsFeedbackSentValue(true);
    late->save();
  }
  EXPECT_EQ(all<ZubAnswer>(context()).size(), 1u);
}

}  // namespace
}  // namespace conversationtest
