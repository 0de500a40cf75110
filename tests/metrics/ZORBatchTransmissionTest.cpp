/*
 * Follows a batch from the queue to a local HTTP server and back as a result code. The transport
 * picks endpoint and credential, posts the bytes and turns the reply into a result; the transmit
 * operation then uses that result to remove the batch, keep it or end the run. The last fixture
 * checks when the two transmitters start a run, using the virtual clock and no server. Transport
 * tests script replies before sending and read the recorded requests afterwards.
 */
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metrics/MetricsPipelineFixtures.h"
#include "metrics/MetricsTestSupport.h"
#include "metrics/ZORDelayedBatchTransmitter.h"
#include "metrics/ZORDeviceUtil.h"
#include "metrics/ZORMetricsConfiguration.h"
#include "metrics/ZORMetricsTransport.h"
#include "metrics/ZORTransmitBatchesOperation.h"
#include "metrics/ZORUrgentBatchTransmitter.h"
#include "metrics/ZORVolatileBatchQueue.h"
#include "platform/HttpClient.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"

namespace {

using pipelinetest::counter;
using testsupport::ScriptedReply;
using testsupport::TestHttpServer;

// Stands in for a sign-in that has succeeded: having a token is what moves an upload to the
// primary endpoint.
class FixedToken : public CMIOAuthHelper {
 public:
  explicit FixedToken(std::string token) : token_(std::move(token)) {}
  std::optional<std::string> accessToken() override { return token_; }

 private:
  std::string token_;
};

// A transport over a local server; both endpoints point at it, the secondary under "/secondary".
class TransportTest : public testing::Test {
 protected:
  // The server has to be running before a transport is built, as its URLs go into the network
  // configuration. The device type serves as the static credential while no OAuth helper is set.
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    deviceUtil_->setDeviceType(std::string("QX7TRM2PLW8NVB"));
  }

  // In the allowed list, 0 permits Wi-Fi and 2 permits WAN, so the default permits both.
  std::shared_ptr<ZORMetricsTransport> transport(std::vector<int> allowed = {0, 2},
                                                 std::string primarySuffix = "/primary") {
    auto network = std::make_shared<const ZORNetworkConfiguration>(
        std::make_shared<const std::vector<int>>(std::move(allowed)), server_.url(primarySuffix),
        server_.url("/secondary"));
    // The callbacks read the members when they are called, so a test can change the network after
    // building the transport. They capture the fixture, which therefore has to outlive the
    // transport.
    return std::make_shared<ZORMetricsTransport>(
        network, deviceUtil_, client_, [this] { return wifi_.load(); },
        [this] { return wan_.load(); });
  }

  TestHttpServer server_;
  std::shared_ptr<platform::HttpClient> client_ = platform::HttpClient::create({});
  std::shared_ptr<ZORDeviceUtil> deviceUtil_ = std::make_shared<ZORDeviceUtil>();
  std::atomic<int> wifi_{1};
  std::atomic<int> wan_{1};
};

TEST_F(TransportTest, PostsTheBatchWithCodecHeadersAndStaticCredentialToTheSecondary) {
  // The literal is split because a hex escape takes in all hex digits after it, so "\x03abc" would
  // be read as one escape. The length of 7 keeps the zero byte and the 0xff behind it.
  std::string batch(
      "\x0a\x03"
      "abc\x00\xff",
      7);
  // With no OAuth helper there is no token, so the upload goes to the secondary endpoint with the
  // device type as its credential.
  EXPECT_EQ(transport()->transmitMetricBatchData(batch), ZORMetricTransportResultSuccess);
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/secondary/metricsBatch");
  EXPECT_EQ(request.body, batch);
  EXPECT_EQ(request.header("Content-type"), "application/json");
  EXPECT_EQ(request.header("x-codec-format"), "ProtocolBuffers");
  EXPECT_EQ(request.header("x-codec-version"), "1.0");
  EXPECT_EQ(request.header("x-credential-token"), "QX7TRM2PLW8NVB");
  EXPECT_FALSE(request.header("x-tnx-access-token"));
}

TEST_F(TransportTest, TokenGoesToThePrimaryAppendedWithoutSeparatorHandling) {
  auto token = std::make_shared<FixedToken>("tok-123");
  deviceUtil_->setOAuthHelper(token);
  EXPECT_EQ(transport({0}, "/primary/")->transmitMetricBatchData("x"),
            ZORMetricTransportResultSuccess);
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // "/primary/" plus "/metricsBatch" keeps both slashes, so a configured base URL should not end
  // in one.
  EXPECT_EQ(requests[0].target, "/primary//metricsBatch");
  EXPECT_EQ(requests[0].header("x-tnx-access-token"), "tok-123");
  // The token replaces the static credential; the two are not sent together.
  EXPECT_FALSE(requests[0].header("x-credential-token"));
}

TEST_F(TransportTest, StatusesMapToResultsWhateverTheReplyBrings) {
  const std::string big(100 * 1024, 'r');  // more than any reply this upload would hold
  struct Case {
    int status;
    std::string body;
    bool chunked;
    ZORMetricTransportResult result;
  };
  // Of the statuses tried, 200 alone is a success: 204 and 302 count as network errors, 4xx as
  // client errors and 5xx as service errors. The same status is tried with an empty, a long or a
  // chunked body to show that the body has no say in the result.
  const Case cases[] = {
      {200, "", false, ZORMetricTransportResultSuccess},
      {200, big, false, ZORMetricTransportResultSuccess},
      {200, big, true, ZORMetricTransportResultSuccess},
      {204, "", false, ZORMetricTransportResultNetworkError},
      {302, big, false, ZORMetricTransportResultNetworkError},
      {400, "", false, ZORMetricTransportResultClientError},
      {499, big, true, ZORMetricTransportResultClientError},
      {500, "", false, ZORMetricTransportResultServiceError},
      {503, big, false, ZORMetricTransportResultServiceError},
  };
  auto subject = transport();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " with " + std::to_string(c.body.size()) + " bytes" +
                 (c.chunked ? " chunked" : ""));
    ScriptedReply reply;
    reply.status = c.status;
    if (c.chunked) {
      // 102400 / 4096 = 25 chunks, which add up to the same length as the plain long body.
      reply.chunks.assign(c.body.size() / 4096, std::string(4096, 'c'));
    } else {
      reply.body = c.body;
    }
    server_.enqueue(reply);
    EXPECT_EQ(subject->transmitMetricBatchData("b"), c.result);
  }
}

TEST_F(TransportTest, NoUsableNetworkOrNoCredentialSendsNothing) {
  wifi_ = 1;
  wan_ = 1;  // on Wi-Fi the internet reads as reachable through Wi-Fi
  // Only WAN is allowed here, and a WAN reading of 1 while on Wi-Fi must not pass as a usable WAN.
  EXPECT_EQ(transport({2})->transmitMetricBatchData("b"),
            ZORMetricTransportResultNoUsableConnection);
  wifi_ = 0;
  wan_ = 2;
  EXPECT_FALSE(transport({0})->isWifiUsable());
  EXPECT_TRUE(transport({2})->isWanUsable());

  // Wi-Fi is off but WAN reads 2 and the default list allows it, so the network check passes and
  // the missing credential is what fails. An empty device type is treated like an absent one.
  deviceUtil_->setDeviceType(std::nullopt);
  EXPECT_EQ(transport()->transmitMetricBatchData("b"), ZORMetricTransportResultCredentialsError);
  deviceUtil_->setDeviceType(std::string());
  EXPECT_EQ(transport()->transmitMetricBatchData("b"), ZORMetricTransportResultCredentialsError);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(TransportTest, RefusedConnectionIsANetworkError) {
  // Built while the server still runs, so that it holds the address of a port that is then closed.
  auto subject = transport();
  server_.stop();
  EXPECT_EQ(subject->transmitMetricBatchData("b"), ZORMetricTransportResultNetworkError);
}

TEST(TransportEndpointTest, NamesUnderTheReservedInvalidDomainAreNeverContacted) {
  struct Case {
    const char* url;
    bool unreachable;
  };
  // What counts is the last label of the host, whatever its case, with or without a closing dot.
  // "notinvalid" merely ends in the same letters, and the next two have the word elsewhere or as
  // part of a longer label. Text that is no URL is not claimed to be unreachable.
  const Case cases[] = {
      {"https://device-metrics.zub.invalid:443", true},
      {"https://device-metrics-2.zub.invalid:443", true},
      {"https://metrics.INVALID/base", true},
      {"https://metrics.invalid.:443", true},
      {"https://invalid", true},
      {"https://notinvalid:443", false},
      {"https://invalid.example.com", false},
      {"https://metrics.invalidate.com", false},
      {"http://127.0.0.1:8080", false},
      {"https://[::1]:8443", false},
      {"not a url", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZORMetricsTransport::isUnreachableEndpoint(c.url), c.unreachable) << c.url;
  }

  // Without the setting both default endpoints are such placeholders.
  testsupport::ScopedEnvironment environment;
  environment.unset("ZUB_METRICS_URL");
  auto [primary, secondary] = ZORMetricsConfiguration::defaultUrlEndpoints();
  EXPECT_TRUE(ZORMetricsTransport::isUnreachableEndpoint(primary));
  EXPECT_TRUE(ZORMetricsTransport::isUnreachableEndpoint(secondary));
}

TEST_F(TransportTest, PlaceholderEndpointIsANetworkErrorWithoutARequest) {
  pipelinetest::LogCapture log;
  uint64_t levels = ZORLog::sharedInstance().allowedLogLevels();
  // Adds the verbose level to those already allowed, since the line counted at the end is logged
  // there. The old set is kept and put back.
  ZORLog::sharedInstance().setAllowedLogLevels(levels | ZORLogLevelVerbose);
  auto network = std::make_shared<const ZORNetworkConfiguration>(
      std::make_shared<const std::vector<int>>(std::vector<int>{0}),
      "https://device-metrics.zub.invalid:443", "https://device-metrics-2.zub.invalid:443");
  ZORMetricsTransport subject(
      network, deviceUtil_, client_, [] { return 1; }, [] { return 1; });
  EXPECT_EQ(subject.transmitMetricBatchData("b"), ZORMetricTransportResultNetworkError);
  // Without a credential the credential check still comes first.
  deviceUtil_->setDeviceType(std::nullopt);
  EXPECT_EQ(subject.transmitMetricBatchData("b"), ZORMetricTransportResultCredentialsError);
  ZORLog::sharedInstance().setAllowedLogLevels(levels);
  // Two uploads but one line: the second stopped at the credential check and never got as far as
  // the endpoint.
  EXPECT_EQ(log.count("No metrics service is configured; nothing sent."), 1u);
}

TEST(TransportTlsTest, ServerRefusedByTheTrustHookIsAnAuthenticationError) {
  testsupport::TempDir directory;
  auto certificates = testsupport::TestCertificates::create(directory.path());
  ASSERT_TRUE(certificates);
  TestHttpServer server(
      TestHttpServer::Tls{certificates->certificateFile.string(), certificates->keyFile.string()});
  ASSERT_TRUE(server.start());
  // The client is given the test authority, so the certificate itself is accepted and the first
  // upload succeeds. The hook is then the one thing that changes, which ties the second result to
  // it.
  auto client = platform::HttpClient::create({certificates->caFile.string(), {}});
  auto deviceUtil = std::make_shared<ZORDeviceUtil>();
  deviceUtil->setDeviceType(std::string("QX7TRM2PLW8NVB"));
  auto network = std::make_shared<const ZORNetworkConfiguration>(
      std::make_shared<const std::vector<int>>(std::vector<int>{0}), server.url("/p"),
      server.url("/s"));
  auto transport = std::make_shared<ZORMetricsTransport>(
      network, deviceUtil, client, [] { return 1; }, [] { return 1; });
  EXPECT_EQ(transport->transmitMetricBatchData("b"), ZORMetricTransportResultSuccess);
  transport->setTrustHook([](const platform::ServerTrust&) { return false; });
  EXPECT_EQ(transport->transmitMetricBatchData("b"), ZORMetricTransportResultAuthenticationError);
}

// A run over a volatile queue holding three batches "b0", "b1", "b2".
class TransmitRunTest : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    for (int i = 0; i < 3; ++i) queue_->enqueueMetricBatchData(ZORData("b" + std::to_string(i)));
  }
  // Runs on the calling thread with a fresh transport, so queue and counters can be checked as
  // soon as it returns.
  void run() {
    ZORTransmitBatchesOperation(queue_, configuration_, transport(), collector_).main();
  }
  // Scripts one reply for the next unanswered request. Requests beyond the scripted ones are
  // answered with success, which the client error test relies on for "b1" and "b2".
  void reply(int status) {
    ScriptedReply r;
    r.status = status;
    server_.enqueue(r);
  }

  // Declared ahead of the queue because members are initialised in this order and the queue is
  // built from both.
  std::shared_ptr<const ZORPipelineConfiguration> configuration_ = pipelinetest::Config{}.make();
  std::shared_ptr<ZORMetaMetricsCollector> collector_ = std::make_shared<ZORMetaMetricsCollector>();
  std::shared_ptr<ZORVolatileBatchQueue> queue_ =
      std::make_shared<ZORVolatileBatchQueue>(configuration_, collector_);
};

TEST_F(TransmitRunTest, ServiceErrorKeepsTheBatchAndEndsTheRun) {
  pipelinetest::LogCapture log;
  uint64_t levels = ZORLog::sharedInstance().allowedLogLevels();
  ZORLog::sharedInstance().setAllowedLogLevels(levels | ZORLogLevelDebug);
  reply(200);
  reply(503);
  // "b0" gets 200 and leaves the queue, "b1" gets 503 and stays at the head, and "b2" is not
  // tried. An aborted run also skips the closing line with the number sent, although one batch did
  // go out.
  run();
  ZORLog::sharedInstance().setAllowedLogLevels(levels);
  EXPECT_EQ(queue_->numOfBatches(), 2);
  EXPECT_EQ(queue_->peek()->bytes(), "b1");
  EXPECT_EQ(counter(*collector_, "MetricTransport.SUCCESS"), 1);
  EXPECT_EQ(counter(*collector_, "MetricTransport.SERVICE_ERROR"), 1);
  EXPECT_EQ(log.count("Encountered service error. Aborting transmission."), 1u);
  EXPECT_EQ(log.count("Num of batches transmitted"), 0u);
}

TEST_F(TransmitRunTest, ClientErrorDiscardsTheBatchAndGoesOn) {
  pipelinetest::LogCapture log;
  uint64_t levels = ZORLog::sharedInstance().allowedLogLevels();
  ZORLog::sharedInstance().setAllowedLogLevels(levels | ZORLogLevelDebug);
  reply(400);
  // A batch the service rejects would be rejected again, so it is removed to let the others
  // through. That makes three requests but two successes, and the logged total leaves out the
  // rejected batch.
  run();
  ZORLog::sharedInstance().setAllowedLogLevels(levels);
  EXPECT_EQ(queue_->numOfBatches(), 0);
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body, "b0");
  EXPECT_EQ(requests[2].body, "b2");
  EXPECT_EQ(counter(*collector_, "MetricTransport.CLIENT_ERROR"), 1);
  EXPECT_EQ(counter(*collector_, "MetricTransport.SUCCESS"), 2);
  EXPECT_EQ(log.count("Num of batches transmitted = 2"), 1u);
}

// A service that acknowledges with a long document has still taken each batch: one run sends
// them all, once each.
TEST_F(TransmitRunTest, AcknowledgementsWithLongBodiesSendEachBatchOnce) {
  for (int i = 0; i < 3; ++i) {
    ScriptedReply r;
    r.body = std::string(100 * 1024, 'k');
    server_.enqueue(r);
  }
  // If a long reply were taken for a failure, the batch would stay queued and the next run would
  // send it a second time.
  run();
  EXPECT_EQ(queue_->numOfBatches(), 0);
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(requests[static_cast<size_t>(i)].body, "b" + std::to_string(i));
  EXPECT_EQ(counter(*collector_, "MetricTransport.SUCCESS"), 3);
  EXPECT_EQ(counter(*collector_, "MetricTransport.NETWORK_ERROR"), 0);
}

TEST_F(TransmitRunTest, FailuresBeforeSendingKeepEveryBatch) {
  deviceUtil_->setDeviceType(std::nullopt);
  run();
  wifi_ = 0;
  // The device type is still missing in this run, yet the result is the lack of a connection, so
  // the network check comes before the credential check. Both end the run at the first batch and
  // leave the queue as it was.
  run();
  EXPECT_EQ(queue_->numOfBatches(), 3);
  EXPECT_EQ(counter(*collector_, "MetricTransport.CREDENTIALS_ERROR"), 1);
  EXPECT_EQ(counter(*collector_, "MetricTransport.NO_USABLE_CONNECTION"), 1);
  EXPECT_TRUE(server_.requests().empty());
}

// Scheduling on the virtual clock; without an operation queue a scheduled run only moves
// lastTransmissionTime.
class TransmitterScheduleTest : public MetricsClockTest {
 protected:
  std::shared_ptr<const ZORPipelineConfiguration> configuration_ = pipelinetest::Config{}.make();
  std::shared_ptr<ZORMetaMetricsCollector> collector_ = std::make_shared<ZORMetaMetricsCollector>();
};

TEST_F(TransmitterScheduleTest, DelayedTransmitterRunsOncePerPeriodOfEnqueues) {
  at(0);
  auto queue = std::make_shared<ZORVolatileBatchQueue>(configuration_, collector_);
  // Neither a transport nor an operation queue is given, as this test looks at nothing but the
  // recorded times.
  auto transmitter =
      ZORDelayedBatchTransmitter::create(configuration_, nullptr, queue, nullptr, collector_);
  at(5 * 60000);
  // Five minutes after the start is still within the period, so nothing is scheduled; the enqueue
  // at eleven minutes is past it.
  queue->enqueueMetricBatchData(ZORData("a"));
  EXPECT_EQ(transmitter->lastTransmissionTime(), 0);
  at(11 * 60000);
  queue->enqueueMetricBatchData(ZORData("b"));
  EXPECT_EQ(transmitter->lastTransmissionTime(), 11 * 60000);
  at(12 * 60000);
  // One minute after the last run, so neither this enqueue nor the dequeue after it starts
  // another.
  queue->enqueueMetricBatchData(ZORData("c"));
  queue->dequeue();
  EXPECT_EQ(transmitter->lastTransmissionTime(), 11 * 60000);
  // A direct call ignores the period and moves the time although just a minute has passed.
  transmitter->transmitBatches();
  EXPECT_EQ(transmitter->lastTransmissionTime(), 12 * 60000);
}

TEST_F(TransmitterScheduleTest, UrgentTransmitterRunsOnEveryEnqueueOnly) {
  at(0);
  auto queue = std::make_shared<ZORVolatileBatchQueue>(configuration_, collector_);
  auto operations = std::make_shared<platform::OperationQueue>("METRICS_HIGH");
  auto transmitter =
      ZORUrgentBatchTransmitter::create(configuration_, nullptr, queue, operations, collector_);
  at(1);
  // One millisecond after the start is enough, as no period applies here. The dequeue at 2 leaves
  // the time at 1, because a falling count does not start a run.
  queue->enqueueMetricBatchData(ZORData("a"));
  EXPECT_EQ(transmitter->lastTransmissionTime(), 1);
  at(2);
  queue->dequeue();
  EXPECT_EQ(transmitter->lastTransmissionTime(), 1);
  // Lets the scheduled run finish while the queue and the other objects of this test still exist.
  operations->waitUntilAllOperationsAreFinished();
}

}  // namespace
