/*
 * Drives the store manager the way the application does, by posting client notifications, and
 * checks the records, speech parameters and metrics that result. A test may first put records in
 * the store, then calls start(), and posts messages that the manager handles on its storage queue.
 * post() waits for that queue, after which answerFor(), count() and all() read the store through
 * fresh contexts. The speech manager, metrics manager and notification center are shared by the
 * whole process, so the fixture resets or detaches from them around each test.
 */
#include <atomic>

#include <gtest/gtest.h>

#include "AnswersTestSupport.h"
#include "app/models/OneLineFetch.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubAnswerEntity.h"
#include "app/models/ZubByTheWay.h"
#include "app/models/ZubEntity.h"
#include "app/models/ZubQuestionEntity.h"
#include "app/models/ZubTitle.h"
#include "app/service/ZubClientNotifications.h"
#include "app/store/ZubPersistantStoreManager.h"
#include "app/tts/ZubTextToSpeechManager.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/StringTable.h"

namespace {

using nlohmann::json;
using platform::NotificationCenter;
using platform::StringTable;
using platform::UserInfo;

// Takes the texts as raw JSON, so that tests can also send an empty array or something that is no
// array at all. The braced list for "query" becomes a JSON object because its elements are pairs
// that begin with a string.
UserInfo queryWithTexts(const std::string& requestId, json inputTexts) {
  UserInfo info;
  info.set("requestId", requestId);
  info.set("query", {{"inputType", "TEXT"}, {"inputTexts", std::move(inputTexts)}});
  info.set("history", json::array());
  return info;
}

// The usual message: one recognized text for one request.
UserInfo query(const std::string& requestId, const std::string& text) {
  return queryWithTexts(requestId, json::array({{{"text", text}, {"confidence", 0}}}));
}

// Tells a missing point from one without a value: nullopt means it was not recorded, "" that it
// was recorded empty. The first point of that name counts.
std::optional<std::string> point(const std::vector<ZORDataPoint>& points, const std::string& name) {
  for (const auto& p : points) {
    if (p.name() == name) return p.value().value_or("");
  }
  return std::nullopt;
}

// Adds to the private store a recording metrics manager and a count of saves. The manager itself
// is not made in SetUp() but by start().
class ZubPersistantStoreManagerTest : public answerstest::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    metrics_ = std::make_shared<answerstest::RecordingMetricsManager>();
    ZubMetricsManager::setSharedInstance(metrics_);
    // The speech manager outlives a single test, so parameters left by an earlier one would
    // otherwise decide what canSpeak() says here.
    ZubTextToSpeechManager::sharedInstance()->updateParameters(
        [](ZubTextToSpeechManager::Parameters& p) { p = {}; });
    // Registered before start(), so that saves made at launch are counted too. Saves by the test's
    // own contexts count as well, which is why tests compare with an earlier value instead of
    // zero.
    saveToken_ = NotificationCenter::defaultCenter().addObserver(
        platform::ManagedObjectContext::kDidSaveNotification, nullptr,
        [this](const platform::Notification&) { ++saves_; });
  }
  void TearDown() override {
    // Work still on the queue may save, and so call the observer and use the metrics manager; it
    // has to end before these are taken away.
    if (manager_) manager_->storageQueue()->waitUntilIdle();
    manager_.reset();
    NotificationCenter::defaultCenter().removeObserver(saveToken_);
    ZubMetricsManager::setSharedInstance(nullptr);
    StoreFixture::TearDown();
  }
  // Kept apart from SetUp() because creating the manager sets off the launch repair and the
  // pruning, and some tests need their records in the store before that.
  void start() { manager_ = ZubPersistantStoreManager::create(store_); }
  void idle() { manager_->storageQueue()->waitUntilIdle(); }
  // Returns after the storage queue has handled the message, so the next line can check the
  // result. It must not be used where a save waits for the main loop: the two threads would wait
  // for each other.
  void post(const char* name, UserInfo info) {
    NotificationCenter::defaultCenter().post(name, this, std::move(info));
    idle();
  }
  std::shared_ptr<ZubAnswer> answerFor(const std::string& requestId) {
    // A new context also means that the values come from the store, not from objects read earlier.
    // Each call replaces the context of the answer returned before, so tests fetch again after
    // each message.
    reader_ = context();  // kept, so that the answer reaches its related records
    auto found = fetchObjectsForEntityName(reader_, "Answer",
                                           platform::Predicate::equalTo("requestID", requestId));
    EXPECT_TRUE(found);
    // Null for no match and also for several, so a test that gets an answer knows the id is
    // unique.
    if (!found || found->size() != 1) return nullptr;
    return std::dynamic_pointer_cast<ZubAnswer>((*found)[0]);
  }
  size_t count(const char* entity) {
    auto counted = countObjectsForEntityName(context(), entity, std::nullopt);
    EXPECT_TRUE(counted);
    return counted ? *counted : 0;
  }
  // Makes answers "r0", "r1" and so on with sort dates one second apart, "r0" being the oldest.
  // They are marked as sent and received so that the launch repair finds nothing to change in
  // them.
  void storeAnswers(int n, double firstSortDate) {
    auto moc = context();
    for (int i = 0; i < n; ++i) {
      auto answer = insert<ZubAnswer>(moc);
      answer->setRequestID("r" + std::to_string(i));
      answer->setSortDate(firstSortDate + i);
      answer->setSent(firstSortDate + i);
      answer->setReceived(firstSortDate + i);
    }
    // save() returns an error, so a false result means success.
    ASSERT_FALSE(moc->save());
  }

  std::shared_ptr<answerstest::RecordingMetricsManager> metrics_;
  std::shared_ptr<ZubPersistantStoreManager> manager_;
  std::shared_ptr<platform::ManagedObjectContext> reader_;
  // Atomic because the observer runs on the thread that saves, which is mostly the storage queue,
  // while the test reads it on its own.
  std::atomic<int> saves_{0};
  platform::ObserverToken saveToken_ = 0;
};

// Takes one request through its three messages with the clock moved between them, so that each
// time can be told from the others: queued at t, sent at t + 1, received at t + 3. The sort date
// stays at t, and the first input text survives both later messages.
TEST_F(ZubPersistantStoreManagerTest, QuestionGoesFromQueuedToSentToAnswered) {
  start();
  double queuedAt = nowSeconds();
  post(ZubClientQueuedMessageNotification, query("R1", "Who wrote it?"));
  auto answer = answerFor("R1");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->queued(), queuedAt);
  EXPECT_EQ(answer->sent(), std::nullopt);
  EXPECT_EQ(answer->received(), std::nullopt);
  EXPECT_EQ(answer->sortDate(), queuedAt);
  EXPECT_EQ(answer->inputText(), "Who wrote it?");

  clock_->advance(1);
  post(ZubClientSentMessageNotification, query("R1", "ignored, already set"));
  answer = answerFor("R1");
  EXPECT_EQ(answer->queued(), queuedAt);
  EXPECT_EQ(answer->sent(), queuedAt + 1);
  EXPECT_EQ(answer->sortDate(), queuedAt);
  EXPECT_EQ(answer->inputText(), "Who wrote it?");

  clock_->advance(2);
  auto event = std::make_shared<ZORDefaultMetricEvent>("DedeZIDaz", "ZubQuery", 0);
  // The timers are started here as the sender of a query would; the check at the end is that both
  // show up in the recorded event.
  event->startTimerWithName("Total");
  event->startTimerWithName("Processing");
  UserInfo reply;
  reply.set("requestId", "R1");
  reply.set("answer", json::parse(R"({"fullAnswerText": "Her.", "template": "answer",
      "answeredQuestion": "who wrote it", "inputText": "not taken",
      "mainEntity": {"obid": "m", "properties": {"display_hint": [{"value": "bio"}]}}})"));
  reply.set("byTheWay", json::parse(R"({"text": "Try asking about films"})"));
  reply.set("ttsParameters", json::parse(R"({"key": "0a0b", "date": "20261214T072000Z",
      "endpoint": "https://tts.example:8443/", "accessId": "AK", "region": "eu", "voice": "V"})"));
  reply.setObject("event", std::shared_ptr<ZORMetricEvent>(event));
  post(ZubClientMessageNotification, reply);

  answer = answerFor("R1");
  EXPECT_EQ(answer->received(), queuedAt + 3);
  EXPECT_EQ(answer->sent(), queuedAt + 1);
  // The fields that the question left open are filled from the reply, but "inputText" was already
  // set when the question was queued, so the reply's "not taken" is ignored.
  EXPECT_EQ(answer->displayAnswer(), "Her.");
  EXPECT_EQ(answer->template_(), "answer");
  EXPECT_EQ(answer->answeredQuestion(), "who wrote it");
  EXPECT_EQ(answer->inputText(), "Who wrote it?");
  EXPECT_FALSE(answer->isFeedbackSentValue());
  ASSERT_TRUE(answer->mainEntity());

  auto lines = all<ZubByTheWay>(context());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->text(), "Try asking about films");
  // The line is stored on its own and not tied to the answer that came in the same reply.
  EXPECT_FALSE(lines[0]->answer());

  auto tts = ZubTextToSpeechManager::sharedInstance()->parameters();
  // The names differ between reply and parameters: "key" arrives as signingKey and "accessId" as
  // accessKey.
  EXPECT_EQ(tts.signingKey, "0a0b");
  EXPECT_EQ(tts.date, "20261214T072000Z");
  ASSERT_TRUE(tts.endpoint);
  EXPECT_EQ(tts.endpoint->port(), 8443);
  EXPECT_EQ(tts.accessKey, "AK");
  EXPECT_EQ(tts.region, "eu");
  EXPECT_EQ(tts.voice, "V");
  EXPECT_TRUE(ZubTextToSpeechManager::sharedInstance()->canSpeak());

  auto recorded = metrics_->recorded();
  // One reply gives one recorded event. Its flags are the text "1", and the display hint is the
  // value of the main entity's "display_hint" property.
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(point(recorded[0], "success"), "1");
  EXPECT_EQ(point(recorded[0], "answer"), "1");
  EXPECT_EQ(point(recorded[0], "btw"), "1");
  EXPECT_EQ(point(recorded[0], "template"), "answer");
  EXPECT_EQ(point(recorded[0], "mainDisplayHint"), "bio");
  // The durations themselves are not compared, only that they were recorded.
  EXPECT_TRUE(point(recorded[0], "Total"));
  EXPECT_TRUE(point(recorded[0], "Processing"));
}

// With no earlier record, the reply makes one and uses the time of arrival for sent, received and
// sort date. Queued stays unset, and here the reply's "inputText" is taken, since nothing was
// there before.
TEST_F(ZubPersistantStoreManagerTest, ReplyWithoutAQueuedRecordMakesAnAnsweredOne) {
  start();
  UserInfo reply;
  reply.set("requestId", "R9");
  reply.set("answer", json::parse(R"({"fullAnswerText": "x", "inputText": "asked"})"));
  post(ZubClientMessageNotification, reply);
  auto answer = answerFor("R9");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->sent(), nowSeconds());
  EXPECT_EQ(answer->sortDate(), nowSeconds());
  EXPECT_EQ(answer->received(), nowSeconds());
  EXPECT_EQ(answer->queued(), std::nullopt);
  EXPECT_EQ(answer->inputText(), "asked");
  EXPECT_TRUE(metrics_->recorded().empty());  // no event, nothing recorded
}

// The first reply fills the answer. A second one for the same id renews the received time,
// template, answered question and feedback state, but its text and entities are left out.
TEST_F(ZubPersistantStoreManagerTest, SecondReplyUpdatesButDoesNotPopulateAgain) {
  start();
  auto reply = [](const char* answer) {
    UserInfo info;
    info.set("requestId", "R2");
    info.set("answer", json::parse(answer));
    return info;
  };
  post(ZubClientMessageNotification, reply(R"({"fullAnswerText": "first", "allowFeedback": false,
                 "answerEntities": [{"obid": "a"}, {"obid": "b"}]})"));
  double first = nowSeconds();
  clock_->advance(5);
  post(ZubClientMessageNotification,
       reply(R"({"fullAnswerText": "second", "template": "image-list", "answeredQuestion": "q",
                 "answerEntities": [{"obid": "c"}]})"));
  auto answer = answerFor("R2");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->displayAnswer(), "first");
  EXPECT_EQ(answer->answerEntities().size(), 2u);
  // Counts in the whole store: 3 would mean that the second reply's entity was inserted even
  // though the answer does not list it.
  EXPECT_EQ(count("AnswerEntity"), 2u);
  EXPECT_EQ(answer->received(), first + 5);
  EXPECT_EQ(answer->template_(), "image-list");
  EXPECT_EQ(answer->answeredQuestion(), "q");
  EXPECT_FALSE(answer->isFeedbackSentValue());  // reset by the second reply
}

// Two messages that carry no metric event: a line without a request id, which is stored without
// making an answer, and a failure text, which is stored as the answer to the queued question.
// Neither records any metrics.
TEST_F(ZubPersistantStoreManagerTest, TransientAndFailureMessages) {
  start();
  UserInfo transient;
  transient.set("byTheWay", {{"text", "No speech heard."}});
  post(ZubClientMessageNotification, transient);
  auto lines = all<ZubByTheWay>(context());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->text(), "No speech heard.");

  post(ZubClientQueuedMessageNotification, query("R3", "Anything?"));
  UserInfo failure;
  failure.set("requestId", "R3");
  failure.set("answer", {{"fullAnswerText", "The server failed."}});
  post(ZubClientMessageNotification, failure);
  auto answer = answerFor("R3");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->displayAnswer(), "The server failed.");
  EXPECT_TRUE(answer->received());
  EXPECT_TRUE(metrics_->recorded().empty());
}

// Each message lacks one thing: the contents, a text, an array of texts, a request id or the text
// of the line. The manager has to drop it without a save, not merely without a record.
TEST_F(ZubPersistantStoreManagerTest, MessagesWithoutWhatTheyNeedStoreNothing) {
  start();
  // Read after start(). The store is empty, so the launch work has nothing to change that could
  // disturb the count.
  int before = saves_;
  post(ZubClientQueuedMessageNotification, UserInfo());
  post(ZubClientQueuedMessageNotification, queryWithTexts("R4", json::array()));
  post(ZubClientSentMessageNotification, queryWithTexts("R4", json("not an array")));
  post(ZubClientQueuedMessageNotification, query("", "text"));
  UserInfo noId = query("x", "text");
  noId.remove("requestId");
  post(ZubClientSentMessageNotification, noId);
  post(ZubClientMessageNotification, UserInfo());
  UserInfo emptyLine;
  emptyLine.set("byTheWay", json::object());
  post(ZubClientMessageNotification, emptyLine);
  EXPECT_EQ(saves_, before);
  EXPECT_EQ(count("Answer"), 0u);
  EXPECT_EQ(count("ByTheWay"), 0u);
}

// A null or a value of the wrong type counts as absent and does not spoil the rest of the reply.
TEST_F(ZubPersistantStoreManagerTest, NullsAndWrongTypesInARepliesReadAsMissing) {
  start();
  auto event = std::make_shared<ZORDefaultMetricEvent>("DedeZIDaz", "ZubQuery", 0);
  UserInfo reply;
  // Without a usable id no answer is stored, yet the event is still recorded and its flags report
  // what the reply contained.
  reply.set("requestId", nullptr);
  reply.set("answer", {{"fullAnswerText", "x"}});
  reply.setObject("event", std::shared_ptr<ZORMetricEvent>(event));
  post(ZubClientMessageNotification, reply);
  EXPECT_EQ(count("Answer"), 0u);
  auto recorded = metrics_->recorded();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(point(recorded[0], "answer"), "1");  // counted before the id check
  EXPECT_EQ(point(recorded[0], "success"), "1");

  UserInfo nulls;
  nulls.set("requestId", "R5");
  // The number as template and the empty answered question both read as nullopt. The null in the
  // list is skipped, while the entity after it is kept without a title, which leaves one of two.
  nulls.set("answer", json::parse(R"({"mainEntity": null, "template": 4, "inputText": null,
      "answeredQuestion": "", "questionEntities": [null, {"obid": "q", "title": null}]})"));
  nulls.set("byTheWay", nullptr);
  nulls.set("ttsParameters", "wrong");
  post(ZubClientMessageNotification, nulls);
  auto answer = answerFor("R5");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->mainEntity());
  EXPECT_EQ(answer->template_(), std::nullopt);
  EXPECT_EQ(answer->answeredQuestion(), std::nullopt);
  ASSERT_EQ(answer->questionEntities().size(), 1u);
  EXPECT_FALSE(answer->questionEntities()[0]->title());
  EXPECT_EQ(count("ByTheWay"), 0u);
}

// The fields follow different rules when a message lacks them: key and date are cleared, while
// endpoint, access id, region and voice keep their earlier values. The messages build on one
// another, so their order matters.
TEST_F(ZubPersistantStoreManagerTest, TextToSpeechParametersFollowTheirRules) {
  start();
  auto tts = ZubTextToSpeechManager::sharedInstance();
  // Posts one reply and returns the parameters as they stand afterwards. nullopt leaves
  // "ttsParameters" out altogether, which is not the same as sending an empty object.
  auto send = [&](std::optional<json> parameters) {
    UserInfo reply;
    reply.set("requestId", "R6");
    if (parameters) reply.set("ttsParameters", *parameters);
    post(ZubClientMessageNotification, reply);
    return tts->parameters();
  };
  auto p = send(json::parse(R"({"key": "k1", "date": "20260101T000000Z",
      "endpoint": "https://tts.example", "accessId": "A1", "region": "r1"})"));
  EXPECT_TRUE(ZubTextToSpeechManager::canSpeak(p));
  // The voice is empty and speaking is still possible, so a voice is not required.
  EXPECT_EQ(p.voice, "");

  p = send(std::nullopt);  // absent: nothing changes
  EXPECT_EQ(p.signingKey, "k1");

  // The empty access id and the numeric region are treated as absent, so "A1" and "r1" from the
  // first message stay. The missing date is cleared, and that alone ends speaking.
  p = send(json::parse(R"({"key": "k2", "accessId": "", "region": 5, "voice": "W"})"));
  EXPECT_EQ(p.signingKey, "k2");
  EXPECT_EQ(p.date, "");  // absent: cleared
  EXPECT_EQ(p.accessKey, "A1");
  EXPECT_EQ(p.region, "r1");
  EXPECT_EQ(p.voice, "W");
  EXPECT_TRUE(p.endpoint);
  EXPECT_FALSE(tts->canSpeak());

  p = send(json::parse(R"({"key": "k3", "date": "20260101T000000Z", "endpoint": "no url"})"));
  EXPECT_FALSE(p.endpoint);  // an invalid endpoint replaces the earlier one
  EXPECT_FALSE(tts->canSpeak());

  p = send(
      json::parse(R"({"key": "k4", "date": "20260102", "endpoint": "https://tts2.example/"})"));
  // This message names neither access id nor region. Speaking works again because both are still
  // there from the first message.
  EXPECT_TRUE(tts->canSpeak());
  p = send(json::object());  // empty: key and date cleared, the rest kept
  EXPECT_EQ(p.signingKey, "");
  EXPECT_EQ(p.date, "");
  EXPECT_EQ(p.endpoint->host(), "tts2.example");
  EXPECT_EQ(p.accessKey, "A1");
  EXPECT_EQ(p.voice, "W");
  EXPECT_FALSE(tts->canSpeak());
}

// Saving an answer tells the screens, which may speak it straight away: by then the speech
// parameters that came in the same reply must be in place, whether they enable or end speaking.
TEST_F(ZubPersistantStoreManagerTest, AnswerIsSavedAfterTheSpeechParametersOfItsReply) {
  start();
  auto tts = ZubTextToSpeechManager::sharedInstance();
  std::vector<bool> speakableAtSave;
  // Notes at the moment of each save whether speaking is possible. The callback refers to local
  // variables, so it is removed before the test ends.
  auto token = NotificationCenter::defaultCenter().addObserver(
      platform::ManagedObjectContext::kDidSaveNotification, nullptr,
      [&](const platform::Notification&) { speakableAtSave.push_back(tts->canSpeak()); });
  auto reply = [](const std::string& requestId, const json& parameters) {
    UserInfo info;
    info.set("requestId", requestId);
    info.set("answer", json::parse(R"({"fullAnswerText": "Yes.", "template": "answer"})"));
    info.set("ttsParameters", parameters);
    return info;
  };
  post(ZubClientMessageNotification,
       reply("R7", json::parse(R"({"key": "k", "date": "20261214T072000Z",
           "endpoint": "https://tts.example/", "accessId": "A", "region": "r"})")));
  post(ZubClientMessageNotification, reply("R8", json::object()));
  NotificationCenter::defaultCenter().removeObserver(token);
  // The first reply enables speech and the second ends it. Had the answers been saved before their
  // parameters, the list would read {false, true}, since speech starts out disabled and would
  // still be enabled at the second save.
  EXPECT_EQ(speakableAtSave, (std::vector<bool>{true, false}));
}

TEST_F(ZubPersistantStoreManagerTest, PruningKeepsTheNewestHundred) {
  // Sort dates run from 1000 for "r0" to 1100 for "r100". One answer is above the limit, so "r0"
  // has to go and "r1" has to stay.
  storeAnswers(101, 1000);
  start();
  // Pruning runs on the storage queue, so the count is right only after the queue is idle.
  idle();
  EXPECT_EQ(count("Answer"), 100u);
  auto oldest = fetchObjectsForEntityName(context(), "Answer",
                                          platform::Predicate::equalTo("requestID", "r0"));
  ASSERT_TRUE(oldest);
  EXPECT_TRUE(oldest->empty());
  EXPECT_TRUE(answerFor("r1"));
}

// Exactly one hundred is still within the limit. The save count also shows that the launch work
// does not write when it has changed nothing.
TEST_F(ZubPersistantStoreManagerTest, PruningAtTheLimitSavesNothing) {
  storeAnswers(100, 1000);
  int before = saves_;
  start();
  idle();
  EXPECT_EQ(count("Answer"), 100u);
  EXPECT_EQ(saves_, before);  // neither the repair (no changes) nor the pruning saved
}

// Sets up the three states an earlier run can leave behind. A queued answer gets its queued time
// as sent time and the "unanswered" text, one without any times gets the "unsent" text and stays
// unsent, and a finished one is not touched. Old lines are removed.
TEST_F(ZubPersistantStoreManagerTest, LaunchRepairMarksLeftoversAndDropsByTheWays) {
  {
    auto moc = context();
    auto queuedOnly = insert<ZubAnswer>(moc);
    queuedOnly->setRequestID(std::string("queued"));
    queuedOnly->setQueued(500.0);
    auto nothing = insert<ZubAnswer>(moc);
    nothing->setRequestID(std::string("nothing"));
    auto answered = insert<ZubAnswer>(moc);
    answered->setRequestID(std::string("answered"));
    answered->setSent(600.0);
    answered->setReceived(601.0);
    answered->setDisplayAnswer(std::string("done"));
    insert<ZubByTheWay>(moc)->setText(std::string("old line"));
    ASSERT_FALSE(moc->save());
  }
  // The reads follow without idle(), so the repair has to be finished when start() returns.
  start();
  auto queued = answerFor("queued");
  EXPECT_EQ(queued->sent(), 500.0);
  EXPECT_EQ(queued->received(), std::nullopt);
  EXPECT_EQ(queued->displayAnswer(), StringTable::localizedString("UNANSWERED_ON_LAUNCH"));
  auto nothing = answerFor("nothing");
  EXPECT_EQ(nothing->sent(), std::nullopt);
  EXPECT_EQ(nothing->displayAnswer(), StringTable::localizedString("UNSENT_ON_LAUNCH"));
  auto answered = answerFor("answered");
  EXPECT_EQ(answered->displayAnswer(), "done");
  EXPECT_EQ(answered->sent(), 600.0);
  EXPECT_EQ(count("ByTheWay"), 0u);
}

TEST_F(ZubPersistantStoreManagerTest, DeletesOneAnswerWithItsRecords) {
  start();
  UserInfo reply;
  reply.set("requestId", "R7");
  // The reply has an entity with a title and a property, so that each kind of dependent record
  // counted below exists before the deletion.
  reply.set("answer", json::parse(R"({"answerEntities": [{"obid": "a", "title": {"text": "t"}}],
      "properties": {"k": [{"value": "v"}]}})"));
  post(ZubClientMessageNotification, reply);
  auto answer = answerFor("R7");
  ASSERT_TRUE(answer);
  manager_->deleteAnswer(answer);
  // Null is allowed and must leave the queue working.
  manager_->deleteAnswer(nullptr);
  idle();
  EXPECT_EQ(count("Answer"), 0u);
  EXPECT_EQ(count("BaseEntity"), 0u);
  EXPECT_EQ(count("DisplayText"), 0u);
  EXPECT_EQ(count("Property"), 0u);
}

// The application's arrangement: each storage save is merged into the main context on the main
// loop while the storage queue waits, and the main thread never waits for the storage queue.
TEST_F(ZubPersistantStoreManagerTest, SavesMergeIntoTheMainContextOnTheMainLoop) {
  start();
  // Plays the part of the context that feeds the screens. It is not used to save; its changes
  // arrive through the merges below.
  auto main = context();
  std::atomic<int> merged{0};
  auto token = NotificationCenter::defaultCenter().addObserver(
      platform::ManagedObjectContext::kDidSaveNotification, nullptr,
      [&](const platform::Notification& note) {
        auto changes = platform::SaveChanges::from(note.userInfo);
        // Leaves out the main context's own saves, which it already has, and notifications that
        // carry no changes.
        if (note.sender == main.get() || !changes) return;
        EXPECT_TRUE(manager_->storageQueue()->isCurrent());
        // Blocks the storage queue until the main loop has run the merge, so a save is merged
        // before the next message is handled.
        platform::RunLoop::main().sync([&] { main->mergeChanges(*changes); });
        ++merged;
      });
  // Posted directly and not through post(), which would make the main thread wait for a queue that
  // is itself waiting for the main loop.
  NotificationCenter::defaultCenter().post(ZubClientQueuedMessageNotification, this,
                                           query("R8", "Where?"));
  NotificationCenter::defaultCenter().post(ZubClientSentMessageNotification, this,
                                           query("R8", "Where?"));
  UserInfo reply;
  reply.set("requestId", "R8");
  reply.set("answer", json::parse(R"({"fullAnswerText": "Here.",
      "mainEntity": {"obid": "m", "properties": {"widget": [{"value": "local"}]}}})"));
  NotificationCenter::defaultCenter().post(ZubClientMessageNotification, this, reply);
  // Runs the main loop so that the blocked merges can proceed. The three messages make one save
  // each, hence three merges.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return merged == 3; }, 10));
  NotificationCenter::defaultCenter().removeObserver(token);

  platform::FetchRequest shown("Answer");
  // Read from the main context itself: one answer that holds the question, the reply and the
  // widget shows that the three saves were merged into a single record.
  auto answers = main->executeFetchRequest(shown);
  ASSERT_TRUE(answers);
  ASSERT_EQ(answers->size(), 1u);
  auto answer = std::dynamic_pointer_cast<ZubAnswer>((*answers)[0]);
  EXPECT_EQ(answer->inputText(), "Where?");
  EXPECT_EQ(answer->displayAnswer(), "Here.");
  EXPECT_EQ(answer->widget(), ZubWidgetLocal);
}

}  // namespace
