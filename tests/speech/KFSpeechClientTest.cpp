/*
 * Drives a speech client from start to its end and compares the delegate's recorded calls, their
 * times and the metrics with exact expectations. A test first chooses the audio source, through
 * useAudio or a queue factory of its own, because the client gets its input queue from the shared
 * factory. It then calls start, which builds the request and the client around the fixture's
 * delegate, and turns the main run loop with runUntil or runFor. The clock, the factories and the
 * metrics are process-wide, so the fixture installs them before each test and removes them
 * afterwards.
 */
#include "speech/KFSpeechClient.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/RunLoop.h"
#include "platform/audio/FakeAudioInputQueue.h"
#include "platform/audio/WavAudioInputQueue.h"
#include "speech/KFError.h"
#include "speech/SpeechClientTestSupport.h"
#include "speech/SpeechMetricsRecorder.h"

namespace {

using speechtest::Piece;
using speechtest::RecordingDelegate;

// A client on the virtual clock whose microphone plays crafted audio in 20 ms buffers, whose
// detector hears loud noise as speech, and whose connection never opens (the service's port
// never answers), so that every time-out is decided by virtual time alone.
class KFSpeechClientTest : public testing::Test {
 protected:
  // The clock is installed first, so that what is set up after it, and the client later, reads
  // virtual time.
  void SetUp() override {
    clock_ = std::make_shared<platform::VirtualClock>();
    platform::Clock::setCurrent(clock_);
    KFMetricsCollector::resetForTesting();
    metrics_ = std::make_shared<speechtest::SpeechMetricsRecorder>();
    KFMetricsFactory::setShared(metrics_);
  }
  // The client goes first, while the clock and the factories it was started with are still in
  // place. Running the pending tasks then empties the main loop, so that no leftover task runs in
  // the next test, and the clock is taken away last.
  void TearDown() override {
    client_.reset();
    platform::RunLoop::main().runPending();
    platform::AudioInputQueue::setFactory(nullptr);
    KFMetricsFactory::setShared(nullptr);
    KFMetricsCollector::resetForTesting();
    platform::Clock::setCurrent(nullptr);
  }

  // Has to be called before start. Each queue the factory makes is noted in queues_, so a test can
  // count the queues and see whether one still runs.
  void useAudio(const std::vector<Piece>& pieces) {
    auto samples = speechtest::makeAudio(pieces);
    // The factory keeps its own reference to the list and does not capture the fixture.
    auto queues = queues_;
    platform::AudioInputQueue::setFactory(
        [samples, queues](
            const platform::AudioFormat& format, platform::AudioInputQueue::InputCallback callback,
            platform::AudioStatus& status) -> std::shared_ptr<platform::AudioInputQueue> {
          auto queue = platform::WavAudioInputQueue::create(
              samples, platform::WavAudioInputQueue::Pacing::Clock, format, std::move(callback),
              status);
          queues->push_back(queue);
          return queue;
        });
  }

  // The four limits are in seconds. The failed assertion on the client leaves this method but not
  // the test that called it.
  void start(double connection, double noSpeech, double maxSpeech, double response) {
    request_ =
        speechtest::makeRequest(silent_.httpsUrl(), connection, noSpeech, maxSpeech, response);
    // The delegate is given to the request as well as to the client, so one recorder collects what
    // either of them reports.
    request_->setDelegate(delegate_);
    client_ = KFSpeechClient::create(request_, nullptr, silent_.httpsUrl(), KFVADConfig::init(),
                                     model_.get());
    ASSERT_TRUE(client_);
    client_->setDelegate(delegate_);
    // Taken before the client starts, so the times from at() count from the call to
    // startListening.
    started_ = clock_->now();
    client_->startListening();
  }

  // Returns false if the event has not come within the limit, which is why callers assert the
  // result before they ask for the event's time.
  bool runUntil(const std::string& event, double limit = 60) {
    return platform::RunLoop::main().runUntil([&] { return delegate_->has(event); }, limit);
  }
  double at(const std::string& event) const { return delegate_->timeOf(event) - started_; }

  std::shared_ptr<platform::VirtualClock> clock_;
  std::shared_ptr<speechtest::SpeechMetricsRecorder> metrics_;
  // The client gets a plain pointer to the model. The model is declared before client_ and is
  // therefore destroyed after it.
  std::unique_ptr<KFVadModel> model_ = vadtest::loudnessModel();
  speechtest::SilentPort silent_;
  // Weak references, because a shared one would keep a queue alive after the client has let go of
  // it and hide that from the tests.
  std::shared_ptr<std::vector<std::weak_ptr<platform::AudioInputQueue>>> queues_ =
      std::make_shared<std::vector<std::weak_ptr<platform::AudioInputQueue>>>();
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<KFSpeechToTextRequest> request_;
  std::shared_ptr<KFSpeechClient> client_;
  double started_ = 0;
};

TEST_F(KFSpeechClientTest, NoSpeechIsReportedOnceAndCaptureGoesOn) {
  useAudio({{false, 1.0}});
  start(100, 5, 5, 5);
  ASSERT_TRUE(runUntil("onNoSpeechTimeout"));
  // The first buffer handled more than 5 s after the queue started: the buffer of 5.02 s.
  EXPECT_GE(at("onNoSpeechTimeout"), 5.0);
  EXPECT_LE(at("onNoSpeechTimeout"), 5.02 + 1e-6);
  // Every buffer before it was streamed; that one was not.
  const size_t streamed = delegate_->bufferTimes.size();
  // Buffer n is handled at n times 0.02 s. A time-out at 5.02 s falls on buffer 251, so 250 were
  // streamed: 5.02 / 0.02 - 1. Rounding removes the floating-point error of the division.
  EXPECT_EQ(static_cast<double>(streamed), std::round(at("onNoSpeechTimeout") / 0.02) - 1);
  EXPECT_TRUE(client_->isListening());
  EXPECT_FALSE(client_->isStartpointed());

  platform::RunLoop::main().runFor(1.0);
  // One second holds 50 buffers of 20 ms.
  EXPECT_EQ(delegate_->bufferTimes.size(), streamed + 50);  // later buffers are streamed again
  // The full list also shows that the time-out is not told again in the extra second and that
  // recording has not stopped.
  EXPECT_EQ(
      delegate_->names(),
      (std::vector<std::string>{"didReadyForRecording", "didStartRecording", "onNoSpeechTimeout"}));
  client_->cancel();
}

TEST_F(KFSpeechClientTest, MaximumSpeechStopsListeningBeforeTelling) {
  useAudio({{false, 0.2}, {true, 20}});
  start(100, 5, 5, 5);
  ASSERT_TRUE(runUntil("onMaxSpeechTimeout"));
  EXPECT_FALSE(client_->isListening());
  EXPECT_TRUE(client_->isStartpointed());
  EXPECT_FALSE(client_->isEndpointed());
  EXPECT_FALSE(client_->shouldProcessAudio());
  // Start point on the 11th loud buffer (0.42 s); the first buffer more than 5 s later.
  EXPECT_NEAR(at("onMaxSpeechTimeout"), 0.42 + 5.02, 0.021);
  // The capture has stopped: its queue is gone.
  for (const auto& queue : *queues_) EXPECT_TRUE(queue.expired() || !queue.lock()->isRunning());

  // Nothing answers: the response time-out, 5 s after recording stopped.
  ASSERT_TRUE(runUntil("didHaveError 1007"));
  // The response time-out counts from the stop of recording, not from the start of the request.
  EXPECT_NEAR(at("didHaveError 1007") - at("didStopRecording"), 5.0, 1e-6);
  EXPECT_EQ(delegate_->names(), (std::vector<std::string>{
                                    "didReadyForRecording", "didStartRecording", "didStopRecording",
                                    "onMaxSpeechTimeout", "didHaveError 1007"}));
  EXPECT_EQ(delegate_->errors[0].description, "Response timeout [5.000s]");
  auto events = metrics_->recorded();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].values["AutomaticEndpointingUsed"], "0");
  EXPECT_EQ(events[0].values["RequestReturnedWithError"], "1");
  // Without an end point there is nothing to measure from, so the value is left out rather than
  // reported as zero.
  EXPECT_EQ(events[0].values.count("EndpointToResponseTime"), 0u);
}

TEST_F(KFSpeechClientTest, EndOfSpeechStopsByTheEndpointer) {
  // Half of the 5 s limit is never reached by the speech: it lasts 1 s, and the silence after it
  // lets the detector find the end.
  useAudio({{false, 0.2}, {true, 1.0}, {false, 5.0}});
  start(100, 5, 5, 5);
  ASSERT_TRUE(runUntil("didStopRecordingByEndpointer"));
  EXPECT_TRUE(client_->isEndpointed());
  EXPECT_FALSE(client_->isListening());
  ASSERT_TRUE(runUntil("didHaveError 1007"));
  // A stop by the endpointer has its own call, which takes the place of didStopRecording.
  EXPECT_FALSE(delegate_->has("didStopRecording"));
  auto events = metrics_->recorded();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].values["AutomaticEndpointingUsed"], "1");
}

TEST_F(KFSpeechClientTest, ConnectionTimeoutEndsTheRequestOnce) {
  // Speech starts at about 0.5 s and may last 10 s, so the connection limit of 3 s is the first to
  // pass.
  useAudio({{false, 0.5}, {true, 30}});
  start(3, 5, 10, 5);
  ASSERT_TRUE(runUntil("didHaveError 1004"));
  EXPECT_NEAR(at("didHaveError 1004"), 3.0, 1e-6);
  EXPECT_EQ(delegate_->errors[0].description, "Connection timeout [3.000s]");
  EXPECT_EQ(delegate_->errors[0].domain, kKFErrorDomain);
  // Recording stopped first; no response time-out or second error follows.
  platform::RunLoop::main().runFor(30);
  EXPECT_EQ(delegate_->names(),
            (std::vector<std::string>{"didReadyForRecording", "didStartRecording",
                                      "didStopRecording", "didHaveError 1004"}));
  auto events = metrics_->recorded();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].values["RequestFailed"], "1");
  EXPECT_EQ(events[0].values["RequestReturnedWithError"], "1");
  // A connection that times out counts as a failed request, not as a failed connection.
  EXPECT_EQ(events[0].values["ConnectionFailed"], "0");
}

TEST_F(KFSpeechClientTest, CancelInTheSameTurnAsStartTellsNothing) {
  useAudio({{true, 3}});
  // All limits are 1 s and the loop runs for 10 s below, so a timer that survived the cancel would
  // fire and be recorded.
  start(1, 1, 1, 1);
  // The loop has not turned since the start, so the start's own notifications must be dropped too.
  client_->cancel();
  platform::RunLoop::main().runFor(10);
  EXPECT_TRUE(delegate_->events.empty());
  EXPECT_TRUE(delegate_->bufferTimes.empty());
  EXPECT_FALSE(client_->isListening());
  // The delegate hears nothing, but the metrics still record the request, as cancelled and not as
  // failed.
  auto events = metrics_->recorded();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].values["RequestCancelled"], "1");
  EXPECT_EQ(events[0].values["RequestFailed"], "0");
}

TEST_F(KFSpeechClientTest, StartAndStopOnlyOnce) {
  useAudio({{false, 10}});
  // The limits lie far beyond the 1.5 s this test runs, so the stop below is the client's own.
  start(100, 50, 50, 50);
  client_->startListening();  // already listening
  platform::RunLoop::main().runFor(0.5);
  client_->stopListening();
  client_->stopListening();   // not listening any more
  client_->startListening();  // a client serves one request
  platform::RunLoop::main().runFor(1);
  EXPECT_FALSE(client_->isListening());
  EXPECT_EQ(
      delegate_->names(),
      (std::vector<std::string>{"didReadyForRecording", "didStartRecording", "didStopRecording"}));
  // One queue in all: neither of the extra starts opened another.
  EXPECT_EQ(queues_->size(), 1u);
}

TEST_F(KFSpeechClientTest, DestroyingTheClientStopsItsCapture) {
  useAudio({{true, 10}});
  start(100, 50, 50, 50);
  platform::RunLoop::main().runFor(0.3);
  ASSERT_EQ(queues_->size(), 1u);
  ASSERT_FALSE((*queues_)[0].expired());
  const size_t buffers = delegate_->bufferTimes.size();
  EXPECT_GT(buffers, 0u);
  // A weak copy, so that the test itself does not keep the queue alive. After the reset the queue
  // must be gone or, if something else still holds it, stopped.
  auto queue = (*queues_)[0];
  client_.reset();
  EXPECT_TRUE(queue.expired() || !queue.lock()->isRunning());
  platform::RunLoop::main().runFor(10);
  // The delegate outlives the client here, so a late buffer would be counted.
  EXPECT_EQ(delegate_->bufferTimes.size(), buffers);
}

// Set-up failures of the input queue end the request through the error path (1002), in the
// order the delegate relies on, and no connection is opened for it.
TEST_F(KFSpeechClientTest, InputQueueFailuresAreReported) {
  using Step = platform::FakeAudioInputQueue::Step;
  // The index picks which call of a repeated step fails, counted from zero: AllocateBuffer with
  // index 2 gives the message "AudioQueueAllocateBuffer[2]".
  struct Case {
    Step step;
    int index;
    std::string message;
    std::vector<std::string> events;
  };
  // A failure before the queue starts puts didReadyForRecording after the error; a failure of the
  // start itself puts it first. didStartRecording is in neither order.
  const std::vector<std::string> setupOrder = {"didStopRecording", "didHaveError 1002",
                                               "didReadyForRecording"};
  const Case cases[] = {
      {Step::NewInput, 0, "AudioQueueNewInput error: [-7]", setupOrder},
      {Step::StreamDescription, 0, "AudioQueueGetProperty StreamDescription error: [-7]",
       setupOrder},
      {Step::AllocateBuffer, 2, "AudioQueueAllocateBuffer[2] error: [-7]", setupOrder},
      {Step::EnqueueBuffer, 1, "AudioQueueEnqueueBuffer[1] error: [-7]", setupOrder},
      {Step::LevelMetering, 0, "AudioQueueSetProperty EnableLevelMetering error: [-7]", setupOrder},
      {Step::Start,
       0,
       "AudioQueueStart error: [-7]",
       {"didReadyForRecording", "didStopRecording", "didHaveError 1002"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A new recorder for each case, so the events and errors of the case before are not counted
    // again.
    delegate_ = std::make_shared<RecordingDelegate>();
    platform::AudioInputQueue::setFactory(platform::FakeAudioInputQueue::factory(
        platform::FakeAudioInputQueue::Failure{c.step, -7, c.index}));
    // The connection limit is 2 s and the loop runs for 10 s. A connection time-out left armed
    // would add a second error and break the count below.
    start(2, 50, 50, 50);
    platform::RunLoop::main().runFor(10);
    EXPECT_EQ(delegate_->names(), c.events);
    ASSERT_EQ(delegate_->errors.size(), 1u);
    EXPECT_EQ(delegate_->errors[0].description, c.message);
    EXPECT_FALSE(client_->isListening());
    client_.reset();
  }
}

}  // namespace
