#include <gtest/gtest.h>

#include "SpeechService.h"
#include "StandinServer.h"
#include "platform/RunLoop.h"
#include "platform/audio/WavAudioInputQueue.h"
#include "speech/KFSpeechClient.h"
#include "speech/SpeechClientTestSupport.h"
#include "speech/SpeechMetricsRecorder.h"

namespace {

using speechtest::Piece;
using speechtest::RecordingDelegate;
using Pacing = platform::WavAudioInputQueue::Pacing;

// The speech client against the stand-in speech service on 127.0.0.1, with the real HTTP
// stack, on the real clock; the microphone plays a WAV file, fast unless a test needs real time.
class KFSpeechClientEndToEndTest : public testing::Test {
 protected:
  // The metrics objects are shared by the whole process, so they are reset before this test's
  // recorder goes in. Recording of requests is switched on before the server starts, so that none
  // is missed.
  void SetUp() override {
    KFMetricsCollector::resetForTesting();
    metrics_ = std::make_shared<speechtest::SpeechMetricsRecorder>();
    KFMetricsFactory::setShared(metrics_);
    speech_.setRecordsRequests(true);
    ASSERT_TRUE(server_.start());
  }
  // The client goes first and the loop then runs what it left queued, while the server and the
  // metrics recorder still exist. The shared factories are cleared last, so that the next test
  // starts without them.
  void TearDown() override {
    client_.reset();
    platform::RunLoop::main().runPending();
    speech_.shutdown();
    server_.stop();
    platform::AudioInputQueue::setFactory(nullptr);
    KFMetricsFactory::setShared(nullptr);
    KFMetricsCollector::resetForTesting();
  }

  // The four limits are in seconds, in the order connection, no speech, maximum speech, response.
  // The defaults are longer than the normal tests need, so a test shortens just the one it is
  // about. The audio queue factory must be in place before startListening asks for a microphone.
  void start(const std::vector<Piece>& audio, Pacing pacing, double connection = 3,
             double noSpeech = 5, double maxSpeech = 5, double response = 5, std::string url = {}) {
    platform::AudioInputQueue::setFactory(platform::WavAudioInputQueue::factory(
        speechtest::writeWav(dir_, "input.wav", speechtest::makeAudio(audio)), pacing));
    if (url.empty()) url = server_.url("/speech");
    request_ = speechtest::makeRequest(url, connection, noSpeech, maxSpeech, response);
    request_->setDelegate(delegate_);
    client_ = KFSpeechClient::create(request_, nullptr, url, KFVADConfig::init(), model_.get());
    client_->setDelegate(delegate_);
    started_ = platform::nowSeconds();
    client_->startListening();
  }

  // Returns false if the limit passes first, so a request that never ends fails its test without
  // blocking the run.
  bool runUntilFinished(double limit = 20) {
    return platform::RunLoop::main().runUntil([&] { return delegate_->finished; }, limit);
  }

  testsupport::TempDir dir_;
  std::shared_ptr<speechtest::SpeechMetricsRecorder> metrics_;
  standin::StandinServer server_;
  // Built from server_, so it must stay declared after it: members are constructed in this order
  // and destroyed in reverse.
  standin::SpeechService speech_{server_};
  std::unique_ptr<KFVadModel> model_ = vadtest::loudnessModel();
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<KFSpeechToTextRequest> request_;
  std::shared_ptr<KFSpeechClient> client_;
  double started_ = 0;
};

TEST_F(KFSpeechClientEndToEndTest, EndpointedRequestIsRecognised) {
  // The first of the two texts is empty, and the delegate is still expected to come out with the
  // second.
  speech_.enqueue(standin::SpeechService::recognition({"", "what is the weather"}));
  // The second of speech followed by 1.5 s of silence lets the endpointer stop the recording;
  // nobody calls stopListening.
  start({{false, 0.2}, {true, 1.0}, {false, 1.5}}, Pacing::Fast);
  ASSERT_TRUE(runUntilFinished());
  EXPECT_EQ(delegate_->names(),
            (std::vector<std::string>{"didReadyForRecording", "didStartRecording",
                                      "didStopRecordingByEndpointer", "didFinishWithTextResult"}));
  EXPECT_EQ(delegate_->text(), "what is the weather");

  ASSERT_TRUE(speech_.waitForRequests(1, 10));
  auto received = speech_.requests();
  ASSERT_EQ(received.size(), 1u);
  const auto& r = received[0];
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  EXPECT_EQ(r.boundary, client_->boundary());
  EXPECT_TRUE(r.contextJson.empty());
  auto parameters = nlohmann::json::parse(r.parametersJson);
  EXPECT_EQ(parameters["serviceParams"]["requestId"], "request-1");
  EXPECT_EQ(parameters["recognitionParams"]["outputFormat"], "ARRF");
  // Every buffer streamed arrived as one packet that decodes to 20 ms of audio.
  EXPECT_EQ(r.packets, delegate_->bufferTimes.size());
  // 320 samples at 16 kHz are 20 ms, the length of one captured buffer.
  EXPECT_EQ(r.decodedSamples, r.packets * 320);

  auto events = metrics_->recorded();
  // A request publishes two events: the first carries the counters, the second, under a versioned
  // source name, the timers.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].source, "KFSpeechClient");
  EXPECT_EQ(events[1].source, "KFSpeechClient_1.3");
  EXPECT_EQ(events[0].priority, 1);
  EXPECT_EQ(events[0].values["AutomaticEndpointingUsed"], "1");
  EXPECT_EQ(events[0].values["RequestFailed"], "0");
  for (const char* timer : {"TotalRequestTime", "StartListeningToStartProcessingAudioTime",
                            "ConnectionTime", "EndpointToResponseTime"}) {
    EXPECT_EQ(events[1].values.count(timer), 1u) << timer;
  }
}

TEST_F(KFSpeechClientEndToEndTest, AudioReachesTheServerWhileSpeechGoesOn) {
  // The audio has to play in real time here. Played fast, it would all be captured at once, and
  // the arrival times would say nothing about streaming.
  start({{false, 0.1}, {true, 1.0}, {false, 0.8}}, Pacing::Clock);
  ASSERT_TRUE(runUntilFinished());
  ASSERT_TRUE(speech_.waitForRequests(1, 10));
  const auto r = speech_.requests()[0];
  ASSERT_TRUE(r.problems.empty()) << r.problems.front();
  // The first 20 packets (0.4 s of audio) were at the server before the last loud buffer
  // (the 55th) had been captured.
  ASSERT_GE(delegate_->bufferTimes.size(), 55u);
  // The time at which the body had arrived up to the 20th packet: everything before the audio plus
  // 20 × 80 = 1600 bytes.
  const double firstPackets = r.arrivalOfBodyPrefix(r.audioOffset + 20 * 80);
  // Without this check a value of zero or less would pass the comparison below and prove nothing.
  ASSERT_GT(firstPackets, 0);
  // Index 54 is the 55th buffer: 5 buffers of silence (0.1 s) and then 50 of speech (1.0 s).
  EXPECT_LT(firstPackets, delegate_->bufferTimes[54]);
}

TEST_F(KFSpeechClientEndToEndTest, NoSpeechTimeoutThenCancel) {
  // Two seconds of silence against a no-speech limit of 0.3 s, so the limit is reached while the
  // audio still plays.
  start({{false, 2}}, Pacing::Clock, 3, 0.3, 5, 5);
  ASSERT_TRUE(
      platform::RunLoop::main().runUntil([&] { return delegate_->has("onNoSpeechTimeout"); }, 10));
  // The time-out does not set the end that runUntilFinished waits for, so the test cancels by
  // itself. The loop then runs on for 0.2 s to show that no further callback follows.
  client_->cancel();
  platform::RunLoop::main().runFor(0.2);
  EXPECT_EQ(
      delegate_->names(),
      (std::vector<std::string>{"didReadyForRecording", "didStartRecording", "onNoSpeechTimeout"}));
}

TEST_F(KFSpeechClientEndToEndTest, MaximumSpeechStillGetsTheAnswer) {
  speech_.enqueue(standin::SpeechService::recognition({"a long question"}));
  // The speech lasts 3 s and has no pause, so the 0.3 s maximum ends the recording. The stop is
  // then reported as didStopRecording and not as the endpointer's, and the audio sent so far is
  // still answered.
  start({{true, 3}}, Pacing::Clock, 3, 5, 0.3, 5);
  ASSERT_TRUE(runUntilFinished());
  EXPECT_EQ(delegate_->names(), (std::vector<std::string>{
                                    "didReadyForRecording", "didStartRecording", "didStopRecording",
                                    "onMaxSpeechTimeout", "didFinishWithTextResult"}));
  EXPECT_EQ(delegate_->text(), "a long question");
  ASSERT_TRUE(speech_.waitForRequests(1, 10));
  EXPECT_TRUE(speech_.requests()[0].problems.empty());
}

TEST_F(KFSpeechClientEndToEndTest, ConnectionThatNeverOpensTimesOut) {
  speechtest::SilentPort silent;
  // Only the connection limit is short. The error text repeats it with three decimals.
  start({{true, 3}}, Pacing::Fast, 0.3, 5, 5, 5, silent.httpsUrl());
  ASSERT_TRUE(runUntilFinished());
  ASSERT_EQ(delegate_->errors.size(), 1u);
  EXPECT_EQ(delegate_->errors[0].code, 1004);
  EXPECT_EQ(delegate_->errors[0].description, "Connection timeout [0.300s]");
}

TEST_F(KFSpeechClientEndToEndTest, SlowAnswerTimesOut) {
  standin::SpeechService::Reply slow = standin::SpeechService::recognition({"late"});
  // Longer than both the 0.3 s response limit and the 20 s that runUntilFinished waits, so only
  // the response time-out can end the request.
  slow.delay = 30;
  speech_.enqueue(slow);
  start({{false, 0.1}, {true, 0.5}, {false, 1}}, Pacing::Fast, 3, 5, 5, 0.3);
  ASSERT_TRUE(runUntilFinished());
  ASSERT_EQ(delegate_->errors.size(), 1u);
  EXPECT_EQ(delegate_->errors[0].code, 1007);
  EXPECT_EQ(delegate_->errors[0].description, "Response timeout [0.300s]");
  // The timer is set before the stop reaches the delegate through the main queue, so on a busy
  // machine the wait seen here is short by that queue's delay: the bound only rules out a timer
  // that fires at once.
  const double waited =
      delegate_->timeOf("didHaveError 1007") - delegate_->timeOf("didStopRecordingByEndpointer");
  EXPECT_GE(waited, 0.2);
  EXPECT_LT(waited, 3.0);
}

TEST_F(KFSpeechClientEndToEndTest, FailedConnectionsAreReportedAs1010) {
  standin::SpeechService::Reply dropped;
  // The reply breaks off in the middle of its JSON. The dropped connection must be reported as
  // such and not as a parse error, which would be 1001.
  dropped.body = "{\"id\":";
  dropped.dropConnection = true;
  speech_.enqueue(dropped);
  start({{false, 0.1}, {true, 0.5}, {false, 1}}, Pacing::Fast);
  ASSERT_TRUE(runUntilFinished());
  ASSERT_EQ(delegate_->errors.size(), 1u);
  EXPECT_EQ(delegate_->errors[0].code, 1010);
  // A find that starts at position 0 and must succeed there tests for a prefix. The code in the
  // brackets is left open.
  EXPECT_EQ(delegate_->errors[0].description.rfind("Connection failed with error code [", 0), 0u);
  auto events = metrics_->recorded();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].values["ConnectionFailed"], "1");
  EXPECT_EQ(events[0].values["RequestFailed"], "1");

  // Nobody listening at all.
  delegate_ = std::make_shared<RecordingDelegate>();
  // The stopped server leaves its port with no listener. A fresh delegate was set just before,
  // because the old one already counts as finished and holds an error.
  server_.stop();
  start({{true, 3}}, Pacing::Fast, 3, 5, 5, 5, server_.url("/speech"));
  ASSERT_TRUE(runUntilFinished());
  ASSERT_EQ(delegate_->errors.size(), 1u);
  EXPECT_EQ(delegate_->errors[0].code, 1010);
}

TEST_F(KFSpeechClientEndToEndTest, AnswersMapToErrorsOrResults) {
  struct Case {
    int status;
    std::string body;
    long code;  // 0: a result
    std::string description;
  };
  // The order of the checks matters in the second row: its body names both exceptions, and the
  // missing parameter wins with 1009 over the clock error's 1008. A status of 200 is not enough
  // for a result, since the body must also parse, but an empty object does count as one.
  const Case cases[] = {
      {403, "RequestExpiredException: too old", 1008,
       "[403] Date&Time settings on the device is not correct."},
      {400, "MissingRequiredParameterException and RequestExpiredException", 1009,
       "[400] MissingRequiredParameterException and RequestExpiredException"},
      {500, "InternalFailure", 1003, "[500] InternalFailure"},
      {200, "", 1001, "Failed to parse response JSON"},
      {200, "not json", 1001, "Failed to parse response JSON"},
      {200, "{}", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SCOPED_TRACE(c.body);
    // Each row needs its own delegate: a finished one would end the wait at once, and its errors
    // would add up.
    delegate_ = std::make_shared<RecordingDelegate>();
    standin::SpeechService::Reply reply;
    reply.status = c.status;
    reply.body = c.body;
    speech_.enqueue(reply);
    start({{false, 0.1}, {true, 0.5}, {false, 1}}, Pacing::Fast);
    ASSERT_TRUE(runUntilFinished());
    if (c.code == 0) {
      EXPECT_TRUE(delegate_->errors.empty());
      // An empty object gives a result without utterances, not a missing result.
      auto arrf = std::dynamic_pointer_cast<KFArrf>(delegate_->result);
      ASSERT_TRUE(arrf);
      EXPECT_TRUE(arrf->utterances().empty());
    } else {
      ASSERT_EQ(delegate_->errors.size(), 1u);
      EXPECT_EQ(delegate_->errors[0].code, c.code);
      EXPECT_EQ(delegate_->errors[0].description, c.description);
    }
    // Ends this row's client before the next row replaces the request and the delegate.
    client_.reset();
  }
}

TEST_F(KFSpeechClientEndToEndTest, CallerHeadersCannotChangeTheFraming) {
  request_ = nullptr;
  platform::AudioInputQueue::setFactory(platform::WavAudioInputQueue::factory(
      speechtest::writeWav(dir_, "input.wav",
                           speechtest::makeAudio({{false, 0.1}, {true, 0.5}, {false, 1}})),
      Pacing::Fast));
  const std::string url = server_.url("/speech");
  // Done by hand and not through start, because the headers have to be on the request before the
  // client is created and begins listening.
  request_ = speechtest::makeRequest(url, 3, 5, 5, 5);
  // The first three names are written in unusual case, so a filter that compares case exactly
  // would let them through. X-Split carries a line break that would start a header of its own, and
  // X-Kept shows that ordinary headers still pass.
  request_->setHeaders({{"transfer-encoding", "identity"},
                        {"CONTENT-LENGTH", "5"},
                        {"content-type", "text/plain"},
                        {"X-Split", "a\r\nX-Injected: 1"},
                        {"X-Kept", "yes"}});
  request_->setDelegate(delegate_);
  client_ = KFSpeechClient::create(request_, nullptr, url, KFVADConfig::init(), model_.get());
  client_->setDelegate(delegate_);
  client_->startListening();
  ASSERT_TRUE(runUntilFinished());
  EXPECT_TRUE(delegate_->errors.empty());
  ASSERT_TRUE(speech_.waitForRequests(1, 10));
  const auto r = speech_.requests()[0];
  EXPECT_TRUE(r.problems.empty());
  EXPECT_EQ(r.header("X-Kept"), "yes");
  // An absent header reads as an empty string. The value with the line break is dropped as a
  // whole, so neither X-Split nor the line it tried to add arrives.
  EXPECT_EQ(r.header("X-Injected"), "");
  EXPECT_EQ(r.header("X-Split"), "");
  // A length of 5 taken from the caller would contradict the streamed body, which is far longer.
  EXPECT_EQ(r.header("Content-Length"), "");
}

}  // namespace
