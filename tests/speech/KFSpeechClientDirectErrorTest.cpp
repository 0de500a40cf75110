// What the speech client tells its delegate while it still listens: errors handed over at once,
// without ending the request (a failed write of the audio or of the closing boundary, an error
// event of the audio stream, no endpoint), and an answer that comes before listening ends.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/BoundStreamPair.h"
#include "platform/RunLoop.h"
#include "platform/audio/WavAudioInputQueue.h"
#include "speech/KFError.h"
#include "speech/KFSpeechClient.h"
#include "speech/SpeechClientTestSupport.h"
#include "speech/SpeechMetricsRecorder.h"

namespace {

using speechtest::RecordingDelegate;

// The writing end of the audio stream, failing as a test tells it. Every write goes to `onWrite`
// (the whole length is taken when it is unset).
class ScriptedProducerStream : public platform::OutputStream {
 public:
  void open() override { status_ = platform::StreamStatus::Open; }
  void close() override { status_ = platform::StreamStatus::Closed; }
  platform::StreamStatus streamStatus() const override { return status_; }
  bool hasSpaceAvailable() const override { return status_ == platform::StreamStatus::Open; }
  long write(const uint8_t* bytes, size_t length) override {
    std::string written(reinterpret_cast<const char*>(bytes), length);
    writes.push_back(written);
    return onWrite ? onWrite(written) : static_cast<long>(length);
  }
  void setDelegate(std::weak_ptr<platform::StreamDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }
  void emit(platform::StreamEvent event) {
    if (auto delegate = delegate_.lock()) delegate->handleEvent(*this, event);
  }

  std::function<long(const std::string&)> onWrite;
  std::vector<std::string> writes;

 private:
  platform::StreamStatus status_ = platform::StreamStatus::NotOpen;
  std::weak_ptr<platform::StreamDelegate> delegate_;
};

// A client on the virtual clock whose microphone plays speech, whose connection never opens, and
// whose audio stream is scripted.
class KFSpeechClientDirectErrorTest : public testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<platform::VirtualClock>();
    platform::Clock::setCurrent(clock_);
    KFMetricsCollector::resetForTesting();
    metrics_ = std::make_shared<speechtest::SpeechMetricsRecorder>();
    KFMetricsFactory::setShared(metrics_);
    auto samples = speechtest::makeAudio({{false, 0.1}, {true, 20}});
    platform::AudioInputQueue::setFactory(
        [samples](const platform::AudioFormat& format,
                  platform::AudioInputQueue::InputCallback callback,
                  platform::AudioStatus& status) -> std::shared_ptr<platform::AudioInputQueue> {
          return platform::WavAudioInputQueue::create(samples,
                                                      platform::WavAudioInputQueue::Pacing::Clock,
                                                      format, std::move(callback), status);
        });
  }
  void TearDown() override {
    client_.reset();
    platform::RunLoop::main().runPending();
    platform::AudioInputQueue::setFactory(nullptr);
    KFMetricsFactory::setShared(nullptr);
    KFMetricsCollector::resetForTesting();
    platform::Clock::setCurrent(nullptr);
  }

  void start(const std::string& endpoint, std::optional<std::string> presignedURL,
             double connectionTimeout = 100) {
    request_ = speechtest::makeRequest(endpoint, connectionTimeout, 50, 50, 50);
    request_->setDelegate(delegate_);
    client_ = KFSpeechClient::create(request_, nullptr, std::move(presignedURL),
                                     KFVADConfig::init(), model_.get());
    ASSERT_TRUE(client_);
    client_->setDelegate(delegate_);
    auto producer = producer_;
    client_->setStreamPairFactory([producer](size_t size) {
      platform::BoundStreamPair pair = platform::BoundStreamPair::create(size);
      pair.output = producer;
      return pair;
    });
    client_->startListening();
  }

  std::shared_ptr<platform::VirtualClock> clock_;
  std::shared_ptr<speechtest::SpeechMetricsRecorder> metrics_;
  std::unique_ptr<KFVadModel> model_ = vadtest::loudnessModel();
  speechtest::SilentPort silent_;
  std::shared_ptr<ScriptedProducerStream> producer_ = std::make_shared<ScriptedProducerStream>();
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<KFSpeechToTextRequest> request_;
  std::shared_ptr<KFSpeechClient> client_;
};

// Each failure reaches the delegate during the call that met it; the request is not ended:
// capture goes on, nothing is published, no clean-up callback is sent.
TEST_F(KFSpeechClientDirectErrorTest, StreamFailuresAreToldAtOnceAndTheRequestGoesOn) {
  struct Case {
    const char* name;
    std::function<long(const std::string&, const std::string& footer)> onWrite;
    // What makes the failure happen; runs between turns of the main loop.
    std::function<void(KFSpeechClient&, ScriptedProducerStream&)> trigger;
    long code;
    std::string description;
    bool stillListening;
  };
  const auto takeAll = [](const std::string& bytes, const std::string&) {
    return static_cast<long>(bytes.size());
  };
  const Case cases[] = {
      {"audio write fails", [](const std::string&, const std::string&) { return -5L; },
       [](KFSpeechClient&, ScriptedProducerStream&) {
         // The next captured buffer's write meets the failure.
         platform::RunLoop::main().runFor(0.05);
       },
       1002, "[-5] Failed to write to producer stream", true},
      {"footer write fails",
       [](const std::string& bytes, const std::string& footer) {
         return bytes == footer ? -7L : static_cast<long>(bytes.size());
       },
       [](KFSpeechClient& client, ScriptedProducerStream&) { client.stopListening(); }, 1003,
       "[-7] Failed to sent footer", false},
      {"error event", takeAll,
       [](KFSpeechClient&, ScriptedProducerStream& stream) {
         stream.emit(platform::StreamEvent::ErrorOccurred);
       },
       1003, "NSStreamEventErrorOccured", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_ = std::make_shared<RecordingDelegate>();
    producer_ = std::make_shared<ScriptedProducerStream>();
    start(silent_.httpsUrl(), silent_.httpsUrl());
    platform::RunLoop::main().runFor(0.5);
    ASSERT_TRUE(delegate_->errors.empty());
    ASSERT_FALSE(producer_->writes.empty());
    const std::string footer = "\r\n--" + client_->boundary() + "--\r\n";
    producer_->onWrite = [&c, footer](const std::string& bytes) {
      return c.onWrite(bytes, footer);
    };

    const size_t publishedBefore = metrics_->recorded().size();
    c.trigger(*client_, *producer_);
    ASSERT_FALSE(delegate_->errors.empty());
    EXPECT_EQ(delegate_->errors[0].code, c.code);
    EXPECT_EQ(delegate_->errors[0].domain, kKFErrorDomain);
    EXPECT_EQ(delegate_->errors[0].description, c.description);
    EXPECT_EQ(client_->isListening(), c.stillListening);
    EXPECT_FALSE(delegate_->has("didStopRecording"));
    EXPECT_EQ(metrics_->recorded().size(), publishedBefore);

    if (c.stillListening) {
      // Capture and streaming go on after the error.
      const size_t buffers = delegate_->bufferTimes.size();
      platform::RunLoop::main().runFor(0.2);
      EXPECT_GE(delegate_->bufferTimes.size(), buffers + 9);
    }
    client_->cancel();
    client_.reset();
    platform::RunLoop::main().runPending();
  }
}

TEST_F(KFSpeechClientDirectErrorTest, NoEndpointIsToldAtOnceAndNoConnectionIsMade) {
  start("not a url", std::nullopt, 3);
  // Told during startListening, before the main loop has run.
  ASSERT_EQ(delegate_->errors.size(), 1u);
  EXPECT_EQ(delegate_->errors[0].code, 1009);
  EXPECT_EQ(delegate_->errors[0].description, "Missing endpoint for sending request");
  EXPECT_TRUE(client_->isListening());
  EXPECT_TRUE(producer_->writes.empty());

  // No connection, so no connection time-out either; the capture goes on until stopped.
  platform::RunLoop::main().runFor(10);
  EXPECT_EQ(delegate_->errors.size(), 1u);
  EXPECT_FALSE(delegate_->bufferTimes.empty());
  client_->cancel();
}

// The connection's answer, as the connection's delegate hands it over (the client first, then the
// request), while the user still speaks: the answer is delivered, listening goes on until it is
// stopped, and no time-out or error follows.
TEST_F(KFSpeechClientDirectErrorTest, AnAnswerWhileListeningIsDeliveredAndListeningGoesOn) {
  start(silent_.httpsUrl(), silent_.httpsUrl(), 3);
  platform::RunLoop::main().runFor(0.5);
  ASSERT_TRUE(client_->isListening());

  client_->didFinish();
  request_->handleResult(
      nlohmann::json::parse(R"({"utterances":[{"interpretations":[{"value":"early"}]}]})"));
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] { return delegate_->has("didFinishWithTextResult"); }, 1));
  EXPECT_TRUE(client_->isListening());
  auto events = metrics_->recorded();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].values["RequestFailed"], "0");

  // The connection time-out (3 s) was cancelled by the answer; capture and streaming go on.
  const size_t buffers = delegate_->bufferTimes.size();
  platform::RunLoop::main().runFor(5);
  EXPECT_TRUE(client_->isListening());
  EXPECT_GT(delegate_->bufferTimes.size(), buffers + 200);

  client_->stopListening();
  platform::RunLoop::main().runFor(60);  // beyond the response time-out
  EXPECT_EQ(delegate_->names(),
            (std::vector<std::string>{"didReadyForRecording", "didStartRecording",
                                      "didFinishWithTextResult", "didStopRecording"}));
  EXPECT_TRUE(delegate_->errors.empty());
  EXPECT_EQ(metrics_->recorded().size(), 2u);  // published once
}

}  // namespace
