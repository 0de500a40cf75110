#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

#include "platform/HttpClient.h"
#include "platform/RunLoop.h"
#include "platform/audio/WavAudioInputQueue.h"
#include "speech/KFSpeechClient.h"
#include "speech/SpeechClientTestSupport.h"
#include "speech/SpeechMetricsRecorder.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"

namespace {

using speechtest::Piece;
using speechtest::RecordingDelegate;
using testsupport::ScriptedReply;
using testsupport::TestHttpServer;

// A test authority that the process's HTTP client trusts: it reads ZUB_CA_FILE when first used,
// which is after this environment has been set up.
class TestAuthority : public testing::Environment {
 public:
  void SetUp() override {
    certificates = testsupport::TestCertificates::create(directory_.path());
    if (certificates) setenv("ZUB_CA_FILE", certificates->caFile.c_str(), 1);
  }

  static TestAuthority* instance;
  std::optional<testsupport::TestCertificates> certificates;

 private:
  testsupport::TempDir directory_;
};

TestAuthority* TestAuthority::instance =
    static_cast<TestAuthority*>(testing::AddGlobalTestEnvironment(new TestAuthority));

// The speech client against a TLS server that the HTTP stack trusts, so that the client's
// delegate has the last word on the server. On the real clock.
class KFSpeechClientTrustTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto& certificates = TestAuthority::instance->certificates;
    ASSERT_TRUE(certificates.has_value());
    KFMetricsCollector::resetForTesting();
    KFMetricsFactory::setShared(std::make_shared<speechtest::SpeechMetricsRecorder>());
    server_ = std::make_unique<TestHttpServer>(
        TestHttpServer::Tls{certificates->certificateFile, certificates->keyFile});
    server_->setHandler([](const testsupport::RecordedRequest& request) {
      ScriptedReply reply;
      if (request.path == "/slow") {
        // Ten pieces, a tenth of a second apart: a transfer that needs the network thread for
        // about a second.
        reply.chunks = std::vector<std::string>(10, "piece;");
        reply.chunkInterval = 0.1;
      } else {
        reply.body = "{}";
        reply.contentType = "application/json";
      }
      return reply;
    });
    ASSERT_TRUE(server_->start());
    platform::AudioInputQueue::setFactory(platform::WavAudioInputQueue::factory(
        speechtest::writeWav(dir_, "input.wav",
                             speechtest::makeAudio({{false, 0.1}, {true, 0.5}, {false, 1}})),
        platform::WavAudioInputQueue::Pacing::Fast));
  }
  void TearDown() override {
    client_.reset();
    platform::RunLoop::main().runPending();
    server_.reset();
    platform::AudioInputQueue::setFactory(nullptr);
    KFMetricsFactory::setShared(nullptr);
    KFMetricsCollector::resetForTesting();
  }

  void start(bool allowServer) {
    delegate_->allowServers = allowServer;
    const std::string url = server_->url("/speech");
    request_ = speechtest::makeRequest(url, 20, 50, 50, 20);
    request_->setDelegate(delegate_);
    client_ = KFSpeechClient::create(request_, nullptr, url, KFVADConfig::init(), model_.get());
    client_->setDelegate(delegate_);
    client_->startListening();
  }

  bool runUntilFinished() {
    return platform::RunLoop::main().runUntil([&] { return delegate_->finished; }, 30);
  }

  int askedAboutTheServer() const {
    int count = 0;
    for (const auto& name : delegate_->names()) count += name == "allowRequestForURLConnection";
    return count;
  }

  testsupport::TempDir dir_;
  std::unique_ptr<TestHttpServer> server_;
  std::unique_ptr<KFVadModel> model_ = vadtest::loudnessModel();
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<KFSpeechToTextRequest> request_;
  std::shared_ptr<KFSpeechClient> client_;
};

TEST_F(KFSpeechClientTrustTest, TheDelegateDecidesWhetherTheServerIsUsed) {
  struct Case {
    bool allow;
    std::string ending;
    size_t requestsSeen;
  };
  const Case cases[] = {
      {true, "didFinishWithTextResult", 1},
      {false, "didHaveError 1010", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allow);
    delegate_ = std::make_shared<RecordingDelegate>();
    server_->clear();
    start(c.allow);
    ASSERT_TRUE(runUntilFinished());
    EXPECT_TRUE(delegate_->has(c.ending));
    EXPECT_EQ(askedAboutTheServer(), 1);
    if (!c.allow) {
      ASSERT_EQ(delegate_->errors.size(), 1u);
      // The refusal cancels the authentication; nothing of the request reached the server.
      EXPECT_EQ(delegate_->errors[0].description.rfind(
                    "Connection failed with error code [-1012] and details [", 0),
                0u)
          << delegate_->errors[0].description;
    }
    EXPECT_EQ(server_->requests().size(), c.requestsSeen);
    client_.reset();
  }
}

// While the main loop is busy (here: not running at all) the question about the speech server
// waits for it, and every other transfer goes on.
TEST_F(KFSpeechClientTrustTest, ABusyMainLoopHoldsUpNoOtherTransfer) {
  start(false);
  auto other = std::async(std::launch::async, [url = server_->url("/slow")] {
    platform::HttpRequest request;
    request.url = url;
    return platform::HttpClient::shared()->sendSynchronously(request);
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the other transfer waited for the main loop";
  platform::Result<platform::HttpReply> reply = other.get();
  ASSERT_TRUE(reply.ok()) << reply.error().toString();
  EXPECT_EQ(reply->body.size(), 60u);
  EXPECT_EQ(askedAboutTheServer(), 0);

  ASSERT_TRUE(runUntilFinished());
  EXPECT_EQ(askedAboutTheServer(), 1);
  ASSERT_EQ(delegate_->errors.size(), 1u);
  EXPECT_EQ(delegate_->errors[0].code, 1010);
  ASSERT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(server_->requests()[0].path, "/slow");
}

}  // namespace
