/*
 * Drives ZubTextToSpeechManager end to end over loopback HTTP: speakString sends a signed request,
 * a local server answers, the delegate logs events as strings, and a recording sink stands where
 * the audio device would be. Replies are handled on the main run loop, so each test speaks, spins
 * the loop until a finish is logged, and only then checks the events, the requests the service saw
 * and the recording. Two tests point the manager at a throwaway server instead, one already
 * stopped and one that drops its connection.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include "SpeechSynthesisService.h"
#include "StandinCredentials.h"
#include "StandinServer.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/service/ZubClient.h"
#include "app/tts/TextToSpeechTestSupport.h"
#include "app/tts/ZubTextToSpeechManager.h"
#include "platform/RunLoop.h"
#include "platform/audio/AudioOutputQueue.h"
#include "platform/audio/RecordingAudioOutputSink.h"
#include "support/TestHttpServer.h"

namespace {

using ttstest::RecordingDelegate;

// The client against the stand-in text-to-speech service on 127.0.0.1, over the real HTTP stack
// and on the real clock; the audio goes to a recording.
class ZubTextToSpeechServiceTest : public testing::Test {
 protected:
  // The sink factory and the unit-test flag are static state that outlives a test, so TearDown
  // puts both back. The server has to be running before useEndpoint, because its URL carries the
  // port it listens on.
  void SetUp() override {
    ZubMetricsManager::setInUnitTest(true);
    platform::AudioOutputQueue::setSinkFactory(recording_->factory());
    // One request per connection, so that stopping the server need not wait out a keep-alive.
    server_.router().set_keep_alive_max_count(1);
    ASSERT_TRUE(server_.start());
    service_.setPacing(1024, 0.005);
    manager_ = std::make_shared<ZubTextToSpeechManager>();
    manager_->setDelegate(delegate_);
    useEndpoint(server_.url("/"));
  }
  void TearDown() override {
    // Cancelling comes first, then a short spin of the loop lets work already queued there run
    // while the manager and the server still exist.
    manager_->cancelSpeech();
    platform::RunLoop::main().runFor(0.2);
    manager_.reset();
    service_.shutdown();
    server_.stop();
    platform::AudioOutputQueue::setSinkFactory(nullptr);
    ZubMetricsManager::setInUnitTest(false);
  }
  // Sets all the parameters in one update, so a test may call it again after SetUp to change just
  // the endpoint or the key. The endpoint must parse, since value() is taken unchecked.
  void useEndpoint(const std::string& endpoint,
                   const std::string& key = standin::kTtsSigningKeyHex) {
    manager_->updateParameters([&](ZubTextToSpeechManager::Parameters& p) {
      p.endpoint = platform::Url::parse(endpoint).value();
      p.region = standin::kTtsRegion;
      p.accessKey = standin::kTtsAccessId;
      p.signingKey = key;
      p.date = standin::kTtsDate;
      p.voice = standin::kTtsVoice;
    });
  }
  // Counts finishes since the delegate was made, not since the call, and a finish with an error
  // counts too. Gives false if the limit of 60 passes first.
  bool runUntilFinishes(size_t count) {
    return platform::RunLoop::main().runUntil([&] { return delegate_->finishes() >= count; }, 60);
  }

  std::shared_ptr<platform::RecordingAudioOutputSink> recording_ =
      std::make_shared<platform::RecordingAudioOutputSink>();
  standin::StandinServer server_;
  // Built from server_, so it must stay declared after it: members are constructed in this order
  // and destroyed in reverse.
  standin::SpeechSynthesisService service_{server_};
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<ZubTextToSpeechManager> manager_;
};

TEST_F(ZubTextToSpeechServiceTest, SignedRequestIsAcceptedAndItsSpeechPlays) {
  manager_->speakString("The answer is forty two.");
  ASSERT_TRUE(runUntilFinishes(1));
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"begin", "finish"}));
  auto requests = service_.requests();
  // An assertion rather than an expectation, because requests[0] below would be out of range on an
  // empty list.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].status, 200) << requests[0].problem;
  EXPECT_EQ(requests[0].text, "The answer is forty two.");
  EXPECT_EQ(requests[0].header("request-client-id"), ZubClient::installIdentifier());
  EXPECT_EQ(requests[0].header("Host"), "127.0.0.1:" + std::to_string(server_.port()));
  // About a second of speech reached the output.
  EXPECT_GT(recording_->framesPlayed(), recording_->sampleRate() / 2);
}

TEST_F(ZubTextToSpeechServiceTest, WrongKeyIsRefused) {
  useEndpoint(server_.url("/"), std::string(64, '0'));
  manager_->speakString("hello");
  ASSERT_TRUE(runUntilFinishes(1));
  // The refusal arrives in place of audio, so there is no begin, and the finish carries the HTTP
  // status.
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"finish 403"}));
  ASSERT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(service_.requests()[0].problem, "the signature does not match");
  EXPECT_EQ(recording_->opens(), 0);
}

TEST_F(ZubTextToSpeechServiceTest, ServiceThatCannotBeReachedIsAConnectionError) {
  // Starting and stopping a server yields a well-formed loopback URL on a port where nothing
  // listens any more, so the connection attempt fails.
  testsupport::TestHttpServer closed;
  ASSERT_TRUE(closed.start());
  const std::string url = closed.url("/");
  closed.stop();
  useEndpoint(url);
  manager_->speakString("hello");
  ASSERT_TRUE(runUntilFinishes(1));
  // No reply came, so the number is an error code and not an HTTP status.
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"finish 1007"}));
  EXPECT_EQ(manager_->connectionCount(), 0u);
}

TEST_F(ZubTextToSpeechServiceTest, ReplyCutShortPlaysWhatArrived) {
  testsupport::TestHttpServer dropping;
  ASSERT_TRUE(dropping.start());
  testsupport::ScriptedReply reply;
  reply.body = ttstest::helloMp3();
  reply.contentType = "audio/mpeg";
  reply.dropConnection = true;
  // The reply must be queued before speakString, as the request may reach the server at once.
  dropping.enqueue(reply);
  useEndpoint(dropping.url("/"));
  manager_->speakString("hello");
  // Less than a buffer arrived before the drop: nothing was handed over, so nothing plays; the
  // begin gets its finish without an error, and the client is free again.
  ASSERT_TRUE(runUntilFinishes(1));
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"begin", "finish"}));
  EXPECT_EQ(manager_->connectionCount(), 0u);
  EXPECT_FALSE(manager_->isPlaying());
  EXPECT_TRUE(recording_->buffers().empty());
}

}  // namespace
