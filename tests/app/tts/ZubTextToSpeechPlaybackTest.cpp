#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>

#include "app/answers/AnswersTestSupport.h"
#include "app/tts/TextToSpeechTestSupport.h"
#include "app/tts/ZubTextToSpeechManager.h"
#include "platform/RunLoop.h"
#include "platform/audio/AudioOutputQueue.h"
#include "platform/audio/RecordingAudioOutputSink.h"
#include "support/VirtualTimeTest.h"

namespace {

using platform::HttpTask;
using ttstest::RecordingDelegate;

std::optional<std::string> point(const std::vector<ZORDataPoint>& points, const std::string& name) {
  for (const auto& p : points) {
    if (p.name() == name) return p.value().value_or("");
  }
  return std::nullopt;
}

// One request the client started, driven by the test in place of the network.
struct Connection {
  std::shared_ptr<HttpTask> task;
  std::shared_ptr<platform::HttpTaskDelegate> delegate;

  void respond(long status) {
    platform::HttpResponse response;
    response.statusCode = status;
    delegate->didReceiveResponse(*task, response);
  }
  void send(const std::string& bytes, size_t chunk = 4096) {
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      delegate->didReceiveData(*task, bytes.substr(at, chunk));
    }
  }
  void finish() { delegate->didFinish(*task); }
  void fail() { delegate->didFail(*task, platform::Error("platform.http", -1005, "lost")); }
};

// The client on the virtual clock, with its connections in the test's hands and its audio going
// to a recording.
class ZubTextToSpeechPlaybackTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    metrics_ = std::make_shared<answerstest::RecordingMetricsManager>();
    ZubMetricsManager::setSharedInstance(metrics_);
    platform::AudioOutputQueue::setSinkFactory(recording_->factory());
    manager_ = std::make_shared<ZubTextToSpeechManager>();
    manager_->setDelegate(delegate_);
    manager_->updateParameters([](ZubTextToSpeechManager::Parameters& p) {
      p.endpoint = platform::Url::parse("http://127.0.0.1:9/").value();
      p.region = "local";
      p.accessKey = "AK";
      p.signingKey = std::string(64, 'a');
      p.date = "20261214T090000Z";
    });
    manager_->setConnectionStarter(
        [this](platform::HttpRequest request, std::shared_ptr<platform::HttpTaskDelegate> d) {
          auto task = std::make_shared<HttpTask>(connections_.size() + 1, std::move(request), d,
                                                 nullptr, nullptr);
          connections_.push_back({task, d});
          return task;
        });
    hello_ = ttstest::helloMp3();
    helloPackets_ = ttstest::packetsOf(hello_);
    ASSERT_GT(helloPackets_.size(), 10u);
  }
  void TearDown() override {
    manager_->cancelSpeech();
    loop().runFor(5);
    manager_.reset();
    loop().runFor(1);
    platform::AudioOutputQueue::setSinkFactory(nullptr);
    ZubMetricsManager::setSharedInstance(nullptr);
    VirtualTimeTest::TearDown();
  }

  platform::RunLoop& loop() { return platform::RunLoop::main(); }
  // The recorded "TextToSpeech" events (every one counts "networkSuccess" from its start).
  std::vector<std::vector<ZORDataPoint>> ttsEvents() const {
    std::vector<std::vector<ZORDataPoint>> events;
    for (auto& event : metrics_->recorded()) {
      if (point(event, "networkSuccess")) events.push_back(event);
    }
    return events;
  }
  Connection& speak(const std::string& text) {
    manager_->speakString(text);
    return connections_.back();
  }
  bool runUntilFinishes(size_t count) {
    return loop().runUntil([&] { return delegate_->finishes() >= count; }, 600);
  }
  // The packets the output was given, in order.
  std::vector<std::string> enqueuedPackets() const {
    std::vector<std::string> packets;
    for (const auto& buffer : recording_->buffers()) {
      for (const auto& d : buffer.descriptions) {
        packets.push_back(buffer.bytes.substr(d.startOffset, d.dataByteSize));
      }
    }
    return packets;
  }
  // The bytes of each buffer the output was given, from the `first` one on.
  std::vector<std::string> playedSince(size_t first) const {
    std::vector<std::string> played;
    auto buffers = recording_->buffers();
    for (size_t i = first; i < buffers.size(); ++i) played.push_back(buffers[i].bytes);
    return played;
  }
  // A long reply: the phrase again and again, `packets` frames in all.
  std::string longReply(size_t packets) const {
    std::string reply;
    for (size_t i = 0; i < packets; ++i) reply += helloPackets_[i % helloPackets_.size()];
    return reply;
  }
  std::vector<std::string> longPackets(size_t packets) const {
    std::vector<std::string> out;
    for (size_t i = 0; i < packets; ++i) out.push_back(helloPackets_[i % helloPackets_.size()]);
    return out;
  }

  std::shared_ptr<answerstest::RecordingMetricsManager> metrics_;
  std::shared_ptr<platform::RecordingAudioOutputSink> recording_ =
      std::make_shared<platform::RecordingAudioOutputSink>();
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<ZubTextToSpeechManager> manager_;
  std::deque<Connection> connections_;  // references stay valid as it grows
  std::string hello_;
  std::vector<std::string> helloPackets_;
};

TEST_F(ZubTextToSpeechPlaybackTest, ShortReplyPlaysOnceItHasFullyArrived) {
  Connection& c = speak("hello");
  c.respond(200);
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"begin"}));
  c.send(hello_, 1000);
  loop().runFor(10);
  // Less than a buffer's worth: nothing is handed to the output before the end of the reply.
  EXPECT_TRUE(recording_->buffers().empty());
  EXPECT_EQ(recording_->framesWritten(), 0u);
  c.finish();
  ASSERT_TRUE(runUntilFinishes(1));
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"begin", "finish"}));

  // The bytes and packet descriptions went to the output as the reply held them.
  ASSERT_EQ(recording_->buffers().size(), 1u);
  EXPECT_EQ(recording_->buffers()[0].bytes, hello_);
  EXPECT_EQ(enqueuedPackets(), helloPackets_);
  EXPECT_GT(recording_->framesPlayed(), 0u);
  EXPECT_FALSE(manager_->isPlaying());
  EXPECT_EQ(manager_->connectionCount(), 0u);

  auto recorded = ttsEvents();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(point(recorded[0], "totalSuccess"), "1");
  EXPECT_EQ(point(recorded[0], "networkSuccess"), "1");
  EXPECT_TRUE(point(recorded[0], "Playback"));
  EXPECT_TRUE(point(recorded[0], "Total"));
}

TEST_F(ZubTextToSpeechPlaybackTest, LongReplyStartsWithTheFirstFullBufferAndKeepsEveryPacket) {
  const size_t total = 2100;  // more than four buffers of 512 packets
  const std::string reply = longReply(total);
  Connection& c = speak("a long answer");
  c.respond(200);
  // 512 packets fill the first buffer, which starts the playback before the reply has ended.
  const size_t firstBuffer = longReply(512).size();
  c.send(reply.substr(0, firstBuffer + 10));
  loop().runFor(0.5);
  ASSERT_EQ(recording_->buffers().size(), 1u);
  EXPECT_EQ(recording_->buffers()[0].descriptions.size(), 512u);
  EXPECT_GT(recording_->framesWritten(), 0u);
  // The rest arrives at once: the main loop hands it over without waiting for free buffers.
  c.send(reply.substr(firstBuffer + 10));
  c.finish();
  EXPECT_EQ(manager_->connectionCount(), 0u);
  ASSERT_TRUE(runUntilFinishes(1));
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"begin", "finish"}));
  EXPECT_EQ(enqueuedPackets(), longPackets(total));
  for (const auto& buffer : recording_->buffers()) {
    EXPECT_LE(buffer.descriptions.size(), 512u);
    EXPECT_LE(buffer.bytes.size(), 0x20000u);
  }
  EXPECT_EQ(recording_->buffers().size(), 5u);
}

TEST_F(ZubTextToSpeechPlaybackTest, SecondTextIsQueuedAndPlaysAfterTheFirst) {
  Connection& first = speak("one");
  Connection& second = speak("two");
  const std::string two = longReply(helloPackets_.size() + 7);
  first.respond(200);
  second.respond(200);
  first.send(hello_.substr(0, 500));
  second.send(two);
  second.finish();
  EXPECT_EQ(manager_->queuedReplyCount(), 1u);
  first.send(hello_.substr(500));
  first.finish();
  ASSERT_TRUE(runUntilFinishes(2));
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"begin", "finish", "begin", "finish"}));
  auto buffers = recording_->buffers();
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_EQ(buffers[0].bytes, hello_);
  EXPECT_EQ(buffers[1].bytes, two);
  EXPECT_EQ(manager_->queuedReplyCount(), 0u);
}

// Every answer spoken has its event recorded once: the one played as it arrived at the end of its
// playback, each one that waited in the queue when its download completed.
TEST_F(ZubTextToSpeechPlaybackTest, EveryAnswerSpokenRecordsItsEventOnce) {
  Connection& first = speak("one");
  Connection& second = speak("two");
  Connection& third = speak("three");
  first.respond(200);
  second.respond(200);
  third.respond(200);
  first.send(hello_.substr(0, 500));
  second.send(hello_);
  second.finish();
  third.send(hello_);
  third.finish();
  EXPECT_EQ(ttsEvents().size(), 2u) << "the queued replies' events are complete once downloaded";
  first.send(hello_.substr(500));
  first.finish();
  ASSERT_TRUE(runUntilFinishes(3));
  loop().runFor(1);

  auto recorded = ttsEvents();
  ASSERT_EQ(recorded.size(), 3u);
  for (const auto& event : recorded) {
    EXPECT_EQ(point(event, "networkSuccess"), "1");
    EXPECT_EQ(point(event, "totalSuccess"), "1");
    EXPECT_TRUE(point(event, "Total"));
  }
  // The queued two, then the one that played as it arrived, with its playback time.
  EXPECT_FALSE(point(recorded[0], "Playback"));
  EXPECT_FALSE(point(recorded[1], "Playback"));
  EXPECT_TRUE(point(recorded[2], "Playback"));
}

TEST_F(ZubTextToSpeechPlaybackTest, CancelStopsThePlaybackAtOnceAndDropsQueuedReplies) {
  Connection& first = speak("one");
  Connection& second = speak("two");
  first.respond(200);
  second.respond(200);
  second.send(hello_);
  second.finish();
  first.send(longReply(1200));
  loop().runFor(2);
  ASSERT_FALSE(recording_->buffers().empty());
  const double cancelledAt = platform::nowSeconds();
  manager_->cancelSpeech();
  EXPECT_EQ(manager_->connectionCount(), 0u);
  EXPECT_EQ(manager_->queuedReplyCount(), 0u);
  ASSERT_TRUE(runUntilFinishes(1));
  EXPECT_LT(platform::nowSeconds() - cancelledAt, 0.1);
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"begin", "finish"}));
  ASSERT_EQ(recording_->discards().size(), 1u);
  EXPECT_LT(recording_->framesPlayed(), recording_->framesWritten());
  // The queued reply never plays.
  loop().runFor(60);
  EXPECT_EQ(delegate_->events.size(), 2u);
}

TEST_F(ZubTextToSpeechPlaybackTest, CancelBeforeAnyBufferReportsNothingMore) {
  Connection& c = speak("one");
  c.respond(200);
  c.send(hello_.substr(0, 800));
  loop().runFor(1);
  manager_->cancelSpeech();
  loop().runFor(10);
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"begin"}));
  EXPECT_FALSE(manager_->isPlaying());
  EXPECT_TRUE(ttsEvents().empty());
  // The client speaks again.
  Connection& next = speak("two");
  next.respond(200);
  next.send(hello_);
  next.finish();
  ASSERT_TRUE(runUntilFinishes(1));
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"begin", "begin", "finish"}));
}

TEST_F(ZubTextToSpeechPlaybackTest, RefusedRequestReportsTheHttpStatus) {
  Connection& c = speak("one");
  c.respond(403);
  c.send("Forbidden");
  c.finish();
  loop().runFor(1);
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"finish 403"}));
  ASSERT_TRUE(delegate_->errors[0]);
  EXPECT_EQ(delegate_->errors[0]->domain, "ZubTextToSpeechManagerErrorDomain");
  EXPECT_EQ(delegate_->errors[0]->description, "(403) HTTP Error code received");
  EXPECT_TRUE(recording_->buffers().empty());
  auto recorded = ttsEvents();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(point(recorded[0], "errorCode"), "403");
  EXPECT_EQ(point(recorded[0], "responseError"), "1");
  EXPECT_FALSE(point(recorded[0], "Total"));
  EXPECT_EQ(manager_->connectionCount(), 0u);
}

TEST_F(ZubTextToSpeechPlaybackTest, ConnectionFailureBeforeAnyAudio) {
  // Without a response: the connection error.
  Connection& c = speak("one");
  c.fail();
  loop().runFor(1);
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"finish 1007"}));
  EXPECT_EQ(delegate_->errors[0]->description, "(1007) Connection Failed");
  auto recorded = ttsEvents();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(point(recorded[0], "ConnectionDidFail"), "1");

  // After the response, before any buffer: the playback ends without audio and without an
  // error, and the client is free to speak the next text.
  Connection& opened = speak("two");
  opened.respond(200);
  opened.send(hello_.substr(0, 700));
  opened.fail();
  ASSERT_TRUE(runUntilFinishes(2));
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"finish 1007", "begin", "finish"}));
  EXPECT_FALSE(manager_->isPlaying());
  EXPECT_EQ(ttsEvents().size(), 2u);
  Connection& next = speak("three");
  next.respond(200);
  next.send(hello_);
  next.finish();
  ASSERT_TRUE(runUntilFinishes(3));
  EXPECT_EQ(delegate_->events.back(), "finish");
}

TEST_F(ZubTextToSpeechPlaybackTest, ConnectionDroppedDuringPlaybackPlaysWhatWasEnqueued) {
  Connection& c = speak("one");
  c.respond(200);
  const std::string reply = longReply(700);
  c.send(reply.substr(0, reply.size() - 300));
  loop().runFor(0.5);
  ASSERT_EQ(recording_->buffers().size(), 1u);
  c.fail();
  ASSERT_TRUE(runUntilFinishes(1));
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"begin", "finish"}));
  EXPECT_EQ(recording_->buffers().size(), 1u);  // the partly filled buffer is not played
  EXPECT_EQ(recording_->framesPlayed(), recording_->framesWritten());
  auto recorded = ttsEvents();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(point(recorded[0], "ConnectionDidFail"), "1");
}

TEST_F(ZubTextToSpeechPlaybackTest, ReplyWithoutAudioBeginsAndFinishesWithoutPlaying) {
  Connection& c = speak("one");
  c.respond(200);
  c.send(std::string(3000, 'x'));
  c.finish();
  ASSERT_TRUE(runUntilFinishes(1));
  // The begin is paired: a listener counting playbacks comes back to none.
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"begin", "finish"}));
  EXPECT_TRUE(recording_->buffers().empty());
  EXPECT_FALSE(manager_->isPlaying());
}

TEST_F(ZubTextToSpeechPlaybackTest, OutputThatCannotBeMadeIsAnAudioError) {
  platform::AudioOutputQueue::setSinkFactory([] { return nullptr; });
  Connection& c = speak("one");
  c.respond(200);
  c.send(hello_);
  ASSERT_TRUE(loop().runUntil([&] { return !ttsEvents().empty(); }, 600));
  EXPECT_FALSE(manager_->isPlaying());
  auto recorded = ttsEvents();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(point(recorded[0], "Error creating output queue"), "1");
  // The reply is still arriving, so the text is not over yet.
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"begin"}));
  // It completes; nothing plays, so it is tried again at once, whole, and that failure ends it.
  c.finish();
  EXPECT_EQ(manager_->queuedReplyCount(), 0u);
  ASSERT_TRUE(runUntilFinishes(1));
  loop().runFor(1);
  const std::string failed = "finish " + std::to_string(platform::kAudioStatusNoDevice);
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"begin", failed}));
  const platform::Error& error = *delegate_->errors[0];
  EXPECT_EQ(error.code, platform::kAudioStatusNoDevice);
  EXPECT_EQ(error.description, "(1006) - Error creating output queue - " +
                                   std::to_string(platform::kAudioStatusNoDevice));
  EXPECT_EQ(ttsEvents().size(), 1u) << "the event closed by the failure is not recorded again";
  EXPECT_FALSE(manager_->isPlaying());
}

// A playback that fails while its reply is still arriving: the text has one begin and one
// finish, whatever becomes of the reply, and its event is recorded once, as failed.
TEST_F(ZubTextToSpeechPlaybackTest, ATextWhosePlaybackFailedFinishesOnceAndRecordsOnce) {
  const std::string failed = "finish " + std::to_string(platform::kAudioStatusNoDevice);
  struct Case {
    const char* name;
    int outputsThatFail;  // outputs that cannot be made before they can
    bool connectionFails;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"the reply plays again whole", 1, false, {"begin", "finish"}},
      {"the second playback fails too", 2, false, {"begin", failed}},
      {"the connection then fails", 1, true, {"begin", "finish 1007"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    delegate_->events.clear();
    delegate_->errors.clear();
    const size_t before = ttsEvents().size();
    auto made = std::make_shared<std::atomic<int>>(0);
    platform::AudioOutputQueue::setSinkFactory(
        [made, fails = k.outputsThatFail,
         record = recording_->factory()]() -> std::shared_ptr<platform::AudioOutputSink> {
          return made->fetch_add(1) < fails ? nullptr : record();
        });
    Connection& c = speak("one");
    c.respond(200);
    c.send(hello_.substr(0, 900));
    ASSERT_TRUE(loop().runUntil([&] { return ttsEvents().size() > before; }, 600));
    if (k.connectionFails) {
      c.fail();
    } else {
      c.send(hello_.substr(900));
      c.finish();
    }
    ASSERT_TRUE(runUntilFinishes(1));
    ASSERT_TRUE(loop().runUntil([&] { return !manager_->isPlaying(); }, 600));
    loop().runFor(1);
    EXPECT_EQ(delegate_->events, k.events);
    auto recorded = ttsEvents();
    ASSERT_EQ(recorded.size(), before + 1);
    EXPECT_EQ(point(recorded.back(), "Error creating output queue"), "1");
    EXPECT_NE(point(recorded.back(), "totalSuccess"), "1");
    EXPECT_EQ(manager_->connectionCount(), 0u);
  }
}

TEST_F(ZubTextToSpeechPlaybackTest, ReplyBeyondTheLimitIsCutOff) {
  Connection& c = speak("one");
  c.respond(200);
  const std::string mebibyte(1u << 20, '\0');
  for (int i = 0; i < 16; ++i) c.send(mebibyte, mebibyte.size());
  EXPECT_EQ(manager_->connectionCount(), 1u);
  c.send("x", 1);
  EXPECT_EQ(manager_->connectionCount(), 0u);
  EXPECT_TRUE(c.task->isCancelled());
  loop().runFor(5);
  EXPECT_FALSE(manager_->isPlaying());
  auto recorded = ttsEvents();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(point(recorded[0], "ConnectionDidFail"), "1");
}

// Replies that cannot play as they arrive wait in the queue; the queue goes on whenever nothing
// plays, so one stuck reply never silences the answers after it.

TEST_F(ZubTextToSpeechPlaybackTest, ReplyThatCompletesWhileNothingPlaysStartsAtOnce) {
  struct Case {
    const char* name;
    // What happens to the earlier request before the later reply completes.
    std::function<void(Connection& earlier)> earlier;
    std::vector<std::string> eventsBefore;
  };
  const std::vector<Case> cases = {
      {"the earlier request still waits for its response", [](Connection&) {}, {}},
      {"the earlier request was refused", [](Connection& c) { c.respond(403); }, {"finish 403"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    delegate_->events.clear();
    delegate_->errors.clear();
    const size_t before = recording_->buffers().size();
    Connection& earlier = speak("one");
    Connection& later = speak("two");
    test.earlier(earlier);
    // Not the first open request: collected whole, not played as it arrives.
    later.respond(200);
    later.send(hello_);
    later.finish();
    EXPECT_EQ(manager_->queuedReplyCount(), 0u);
    ASSERT_TRUE(runUntilFinishes(test.eventsBefore.size() + 1));
    std::vector<std::string> expected = test.eventsBefore;
    expected.insert(expected.end(), {"begin", "finish"});
    EXPECT_EQ(delegate_->events, expected);
    EXPECT_EQ(playedSince(before), (std::vector<std::string>{hello_}));

    // The earlier request is then answered, and heard as well.
    const std::string one = longReply(helloPackets_.size() + 3);
    if (test.eventsBefore.empty()) {
      earlier.respond(200);
      earlier.send(one);
    }
    earlier.finish();
    // Another answer after that is heard too.
    Connection& next = speak("three");
    next.respond(200);
    next.send(hello_);
    next.finish();
    ASSERT_TRUE(runUntilFinishes(test.eventsBefore.size() + (test.eventsBefore.empty() ? 3 : 2)));
    if (test.eventsBefore.empty()) {
      EXPECT_EQ(playedSince(before), (std::vector<std::string>{hello_, one, hello_}));
    } else {
      EXPECT_EQ(playedSince(before), (std::vector<std::string>{hello_, hello_}));
    }
    EXPECT_EQ(manager_->connectionCount(), 0u);
    EXPECT_EQ(manager_->queuedReplyCount(), 0u);
    EXPECT_FALSE(manager_->isPlaying());
  }
}

TEST_F(ZubTextToSpeechPlaybackTest, TwoRepliesArrivingWhileOnePlaysBothPlayInOrder) {
  Connection& first = speak("one");
  Connection& second = speak("two");
  Connection& third = speak("three");
  first.respond(200);
  const std::string one = longReply(1200);
  first.send(one.substr(0, one.size() / 2));
  loop().runFor(0.5);
  ASSERT_FALSE(recording_->buffers().empty()) << "the first reply plays as it arrives";
  const std::string two = longReply(helloPackets_.size() + 5);
  second.respond(200);
  third.respond(200);
  third.send(hello_);
  third.finish();
  second.send(two);
  second.finish();
  EXPECT_EQ(manager_->queuedReplyCount(), 2u);
  first.send(one.substr(one.size() / 2));
  first.finish();
  ASSERT_TRUE(runUntilFinishes(3));
  EXPECT_EQ(delegate_->events,
            (std::vector<std::string>{"begin", "finish", "begin", "finish", "begin", "finish"}));
  // The queued replies play whole, in the order their downloads completed.
  auto buffers = recording_->buffers();
  ASSERT_GE(buffers.size(), 3u);
  EXPECT_EQ(buffers[buffers.size() - 2].bytes, hello_);
  EXPECT_EQ(buffers[buffers.size() - 1].bytes, two);
  EXPECT_EQ(manager_->queuedReplyCount(), 0u);
  EXPECT_FALSE(manager_->isPlaying());
}

TEST_F(ZubTextToSpeechPlaybackTest, PlaybackThatEndsWithoutAudioLetsTheQueuedReplyPlay) {
  struct Case {
    const char* name;
    std::function<void(Connection& c)> end;
  };
  const std::vector<Case> cases = {
      {"a reply without audio",
       [](Connection& c) {
         c.send(std::string(3000, 'x'));
         c.finish();
       }},
      {"a connection lost before the first buffer",
       [this](Connection& c) {
         c.send(hello_.substr(0, 700));
         c.fail();
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    delegate_->events.clear();
    delegate_->errors.clear();
    const size_t before = recording_->buffers().size();
    Connection& first = speak("one");
    Connection& second = speak("two");
    first.respond(200);  // plays as it arrives: the playback begins
    second.respond(200);
    second.send(hello_);
    second.finish();
    EXPECT_EQ(manager_->queuedReplyCount(), 1u);
    test.end(first);
    ASSERT_TRUE(runUntilFinishes(2));
    EXPECT_EQ(delegate_->events, (std::vector<std::string>{"begin", "finish", "begin", "finish"}));
    EXPECT_EQ(playedSince(before), (std::vector<std::string>{hello_}));
    EXPECT_EQ(manager_->queuedReplyCount(), 0u);
    EXPECT_FALSE(manager_->isPlaying());
  }
}

TEST_F(ZubTextToSpeechPlaybackTest, AnswersAreHeardAgainAfterAnAudioFailure) {
  // The output cannot be made once; afterwards it works.
  auto made = std::make_shared<std::atomic<int>>(0);
  platform::AudioOutputQueue::setSinkFactory(
      [made, record = recording_->factory()]() -> std::shared_ptr<platform::AudioOutputSink> {
        return made->fetch_add(1) == 0 ? nullptr : record();
      });
  Connection& first = speak("one");
  Connection& second = speak("two");
  first.respond(200);
  first.send(hello_);
  ASSERT_TRUE(loop().runUntil([&] { return !ttsEvents().empty(); }, 600));
  // Its reply is still arriving: it plays again once complete, so its text is not over.
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"begin"}));
  EXPECT_FALSE(manager_->isPlaying());

  // The later reply completes while nothing plays: heard at once.
  const std::string two = longReply(helloPackets_.size() + 5);
  second.respond(200);
  second.send(two);
  second.finish();
  // The failed reply completes during that playback: it is queued and heard right after.
  first.finish();
  EXPECT_EQ(manager_->queuedReplyCount(), 1u);
  ASSERT_TRUE(runUntilFinishes(2));
  // And an answer after all that is heard too.
  Connection& third = speak("three");
  third.respond(200);
  third.send(hello_.substr(0, 900));
  third.send(hello_.substr(900));
  third.finish();
  ASSERT_TRUE(runUntilFinishes(3));
  // One begin and one finish per text: the replay of the first continues its text.
  EXPECT_EQ(delegate_->events,
            (std::vector<std::string>{"begin", "begin", "finish", "finish", "begin", "finish"}));
  EXPECT_EQ(playedSince(0), (std::vector<std::string>{two, hello_, hello_}));
  EXPECT_FALSE(manager_->isPlaying());
}

}  // namespace
