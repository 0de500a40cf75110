// The stand-in metrics service, driven through the metrics library's real upload transport and,
// for uploads the transport would never make, through the HTTP client directly.
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MetricsService.h"
#include "StandinServer.h"
#include "metrics/CMIOAuthHelper.h"
#include "metrics/ZORDeviceUtil.h"
#include "metrics/ZORMetricsTransport.h"
#include "platform/HttpClient.h"

namespace {

// Gives the same token on every call. Once set on the device util, the transport sends it as
// x-tnx-access-token, as the last upload of the credential test shows.
class FixedToken : public CMIOAuthHelper {
 public:
  explicit FixedToken(std::string token) : token_(std::move(token)) {}
  std::optional<std::string> accessToken() override { return token_; }

 private:
  std::string token_;
};

// Builds a batch from fixed values only. The tests look for several of them literally in the
// printed text ("SERIAL-7", "QuerySent", "REMOTE_ADDR"), so a value changed here must change there
// too.
metrics::MetricBatchMessage sampleBatch() {
  metrics::MetricBatchMessage batch;
  batch.set_deviceserialnumber("SERIAL-7");
  batch.set_devicetype("QX7TRM2PLW8NVB");
  auto* pair = batch.add_metadata();
  pair->set_key("REMOTE_ADDR");
  pair->set_value("10.0.0.1");
  for (int i = 0; i < 2; ++i) {
    auto* entry = batch.add_metricentry();
    // The entries differ by one millisecond: 1700000000000 with value "1", then 1700000000001 with
    // value "2". The print test looks for the later stamp, which only the second entry holds.
    entry->set_timestamp(1'700'000'000'000 + i);
    entry->set_program("DedeZIDaz");
    entry->set_source("ZubQuery");
    auto* point = entry->add_datapoint();
    point->set_name("QuerySent");
    point->set_value(std::to_string(i + 1));
    point->set_samplesize(1);
    point->set_type(metrics::DataPointMessage::COUNTER);
  }
  return batch;
}

// Batches are compared through these bytes, since generated protobuf classes have no operator==.
// Meant for complete messages: the case without a serial number calls SerializePartialAsString
// instead.
std::string bytesOf(const metrics::MetricBatchMessage& batch) {
  std::string bytes;
  batch.SerializeToString(&bytes);
  return bytes;
}

// GoogleTest builds a new fixture for each test, so queued statuses, the expected credential and
// the uploads kept never carry over from one test to the next.
class MetricsServiceTest : public testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running. The device type set here is what the
  // transport sends as x-credential-token, so tests that set a credential use the same string.
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    deviceUtil_->setDeviceType(std::string("QX7TRM2PLW8NVB"));
  }

  // The library's transport with both endpoints on the stand-in.
  std::shared_ptr<ZORMetricsTransport> transport() {
    // Both addresses are the server's base URL; the transport adds the path itself, as the
    // recorded target "/metricsBatch" shows.
    auto network = std::make_shared<const ZORNetworkConfiguration>(
        std::make_shared<const std::vector<int>>(std::vector<int>{0, 2}), server_.url(""),
        server_.url(""));
    return std::make_shared<ZORMetricsTransport>(
        network, deviceUtil_, client_, [] { return 1; }, [] { return 1; });
  }

  // A request as the transport builds it, for tests that then spoil one part of it.
  platform::HttpRequest uploadRequest() {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = server_.url("/metricsBatch");
    request.timeoutSeconds = 30;
    request.body = bytesOf(sampleBatch());
    // The service insists on this JSON type although the body is protobuf:
    // "application/x-protobuf" in its place is answered 400.
    request.headers.set("Content-type", "application/json");
    request.headers.set("x-codec-format", "ProtocolBuffers");
    request.headers.set("x-codec-version", "1.0");
    request.headers.set("x-credential-token", "QX7TRM2PLW8NVB");
    return request;
  }

  // Declared before service_, which is built on a reference to it: members are destroyed in
  // reverse order, so the server outlives the service.
  standin::StandinServer server_;
  standin::MetricsService service_{server_};
  std::shared_ptr<platform::HttpClient> client_ = platform::HttpClient::create({});
  std::shared_ptr<ZORDeviceUtil> deviceUtil_ = std::make_shared<ZORDeviceUtil>();
};

// Follows one upload through the three views the service offers: uploads() for the request with
// its status and problems, batches() for the decoded message, text() for the printed form.
TEST_F(MetricsServiceTest, KeepsAndPrintsWhatTheTransportUploads) {
  const metrics::MetricBatchMessage sent = sampleBatch();
  EXPECT_EQ(transport()->transmitMetricBatchData(bytesOf(sent)), ZORMetricTransportResultSuccess);

  auto uploads = service_.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].target, "/metricsBatch");
  EXPECT_EQ(uploads[0].status, 200);
  EXPECT_TRUE(uploads[0].problems.empty());
  EXPECT_EQ(uploads[0].header("x-credential-token"), "QX7TRM2PLW8NVB");
  auto batches = service_.batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(bytesOf(batches[0]), bytesOf(sent));

  const std::string text = service_.text();
  for (const char* expected :
       {"POST /metricsBatch -> 200", "deviceSerialNumber: \"SERIAL-7\"", "timestamp: 1700000000001",
        "name: \"QuerySent\"", "type: COUNTER", "key: \"REMOTE_ADDR\""}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
  }
  // The credential header is checked, never printed.
  EXPECT_EQ(text.find("x-credential-token"), std::string::npos);
}

TEST_F(MetricsServiceTest, AnswersWithTheStatusItIsTold) {
  struct Case {
    int status;
    ZORMetricTransportResult result;
  };
  // Covers both error classes and the odd one between them: 204 is a success in HTTP, yet the
  // transport reports a network error for it.
  const Case cases[] = {
      {400, ZORMetricTransportResultClientError},  {503, ZORMetricTransportResultServiceError},
      {204, ZORMetricTransportResultNetworkError}, {500, ZORMetricTransportResultServiceError},
      {200, ZORMetricTransportResultSuccess},
  };
  auto subject = transport();
  const std::string bytes = bytesOf(sampleBatch());
  // The whole queue is filled before the first upload, and each upload then takes one status from
  // its front: the first gets 400, the second 503, and so on.
  for (const Case& c : cases) service_.enqueueStatus(c.status);
  for (const Case& c : cases) {
    EXPECT_EQ(subject->transmitMetricBatchData(bytes), c.result) << c.status;
  }
  // Once the queued statuses are used up, the default one answers.
  service_.setStatus(503);
  EXPECT_EQ(subject->transmitMetricBatchData(bytes), ZORMetricTransportResultServiceError);

  auto uploads = service_.uploads();
  // Uploads answered with an error are recorded as well: five queued statuses and one default
  // answer make six.
  ASSERT_EQ(uploads.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(uploads[i].status, cases[i].status);
  // Only the upload answered 200 counts as stored.
  EXPECT_EQ(service_.batches().size(), 1u);
}

TEST_F(MetricsServiceTest, RefusesUploadsThatFailTheChecks) {
  // `spoil` alters an otherwise good request. `problem` is a text expected both in the first
  // recorded problem and in the reply body, or nullptr when the upload should be accepted.
  struct Case {
    const char* what;
    std::function<void(platform::HttpRequest&)> spoil;
    int status;
    const char* problem;
  };
  // The first case changes nothing and must get 200; without it, a refusal further down could come
  // from a request that was bad to begin with. A malformed upload gets 400, a missing or empty
  // credential 401, a different one 403.
  const Case cases[] = {
      {"as sent", [](platform::HttpRequest&) {}, 200, nullptr},
      {"protobuf content type",
       [](platform::HttpRequest& r) { r.headers.set("Content-type", "application/x-protobuf"); },
       400, "header Content-type"},
      {"no codec format", [](platform::HttpRequest& r) { r.headers.remove("x-codec-format"); }, 400,
       "missing header x-codec-format"},
      {"codec format case",
       [](platform::HttpRequest& r) { r.headers.set("x-codec-format", "protocolbuffers"); }, 400,
       "header x-codec-format"},
      {"codec version", [](platform::HttpRequest& r) { r.headers.set("x-codec-version", "1"); },
       400, "header x-codec-version"},
      {"no credential", [](platform::HttpRequest& r) { r.headers.remove("x-credential-token"); },
       401, "no credential"},
      {"empty credential",
       [](platform::HttpRequest& r) { r.headers.set("x-credential-token", ""); }, 401,
       "no credential"},
      {"wrong credential",
       [](platform::HttpRequest& r) { r.headers.set("x-credential-token", "OTHER"); }, 403,
       "wrong credential"},
      {"access token instead",
       [](platform::HttpRequest& r) {
         // The device credential has to go first, or this case would pass on it alone. The token
         // "tok" is accepted although it differs from the credential set below.
         r.headers.remove("x-credential-token");
         r.headers.set("x-tnx-access-token", "tok");
       },
       200, nullptr},
      {"not protobuf", [](platform::HttpRequest& r) { r.body = "{\"json\":true}"; }, 400,
       "not a MetricBatchMessage"},
      {"no serial number",
       [](platform::HttpRequest& r) {
         metrics::MetricBatchMessage batch = sampleBatch();
         batch.clear_deviceserialnumber();
         // The partial form writes the message without checking required fields, so the body is
         // well-formed protobuf and only the missing serial number can get it refused.
         r.body = batch.SerializePartialAsString();
       },
       400, "not a MetricBatchMessage"},
      {"cut short", [](platform::HttpRequest& r) { r.body.resize(r.body.size() - 3); }, 400,
       "not a MetricBatchMessage"},
  };
  // Set once, before the loop: clear() drops the recorded uploads but leaves the credential in
  // force, or the "wrong credential" case would not get its 403.
  service_.setCredential(std::string("QX7TRM2PLW8NVB"));
  for (const Case& c : cases) {
    service_.clear();
    platform::HttpRequest request = uploadRequest();
    c.spoil(request);
    // ok() only says that an HTTP reply came back, so it holds for the 4xx cases too; the status
    // is checked separately.
    auto reply = client_->sendSynchronously(request);
    ASSERT_TRUE(reply.ok()) << c.what;
    EXPECT_EQ(reply->response.statusCode, c.status) << c.what;
    auto uploads = service_.uploads();
    ASSERT_EQ(uploads.size(), 1u) << c.what;
    if (c.problem == nullptr) {
      EXPECT_TRUE(uploads[0].problems.empty()) << c.what;
      EXPECT_TRUE(uploads[0].batch) << c.what;
    } else {
      // Must stay fatal, since the next lines read problems[0].
      ASSERT_FALSE(uploads[0].problems.empty()) << c.what;
      EXPECT_NE(uploads[0].problems[0].find(c.problem), std::string::npos)
          << c.what << ": " << uploads[0].problems[0];
      EXPECT_NE(reply->body.find(c.problem), std::string::npos) << c.what;
      EXPECT_TRUE(service_.batches().empty()) << c.what;
    }
  }
}

// The transport takes its credential from the device util: "WRONGTYPE" is refused with 403, and
// once a token helper is set the next upload succeeds although the device type is still wrong.
TEST_F(MetricsServiceTest, CredentialOfTheTransportIsCheckedEitherWay) {
  service_.setCredential(std::string("QX7TRM2PLW8NVB"));
  deviceUtil_->setDeviceType(std::string("WRONGTYPE"));
  // A refused credential is a client error: the library drops such a batch.
  EXPECT_EQ(transport()->transmitMetricBatchData(bytesOf(sampleBatch())),
            ZORMetricTransportResultClientError);
  auto token = std::make_shared<FixedToken>("token-1");
  deviceUtil_->setOAuthHelper(token);
  EXPECT_EQ(transport()->transmitMetricBatchData(bytesOf(sampleBatch())),
            ZORMetricTransportResultSuccess);
  auto uploads = service_.uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].status, 403);
  EXPECT_EQ(uploads[1].header("x-tnx-access-token"), "token-1");
}

TEST_F(MetricsServiceTest, PrinterSeesEachUploadAndOtherPathsAreNotServed) {
  std::vector<std::string> printed;
  // The printer may run on a thread other than the test's, so `printed` is touched only under this
  // lock.
  std::mutex mutex;
  service_.setPrinter([&](const std::string& text) {
    std::lock_guard lock(mutex);
    printed.push_back(text);
  });
  EXPECT_EQ(transport()->transmitMetricBatchData(bytesOf(sampleBatch())),
            ZORMetricTransportResultSuccess);
  platform::HttpRequest elsewhere = uploadRequest();
  // Everything but the path is valid, so the 404 comes from the path alone: one that merely begins
  // with /metricsBatch is not served.
  elsewhere.url = server_.url("/metricsBatch/extra");
  auto reply = client_->sendSynchronously(elsewhere);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->response.statusCode, 404);
  // Taken only after both requests are over; held during an upload, it would block the printer and
  // with it the reply the test waits for.
  std::lock_guard lock(mutex);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], service_.text());
}

}  // namespace
