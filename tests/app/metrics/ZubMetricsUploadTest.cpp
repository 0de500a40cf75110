// The application's metrics set-up end to end: the manager's two pipelines, the real transport
// and HTTP client, persistent queues in a private directory, and the stand-in metrics service on
// 127.0.0.1 reached through the ZUB_METRICS_URL setting.
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MetricsService.h"
#include "StandinServer.h"
#include "app/metrics/ZubMetricsManager.h"
#include "metrics/MetricsPipelineFixtures.h"
#include "metrics/ZORMetaMetricsCollector.h"
#include "platform/GlobalQueue.h"
#include "platform/HttpClient.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/VirtualTimeTest.h"

namespace {

// Bounds the waits for requests that travel over a real socket. A passing run goes on as soon as
// the batches arrive.
constexpr double kHangGuardSeconds = 30;
// Given to setUp and expected back as the device serial number of the uploaded batches.
constexpr const char* kInstallIdentifier = "6F1C2B9A-0D4E-4A57-9B3C-2E8F7A6D5C41";

// Counts regular files directly inside the directory. With the error_code overload a missing
// directory gives an empty range instead of an exception, so a queue directory that was never
// created counts as 0.
size_t filesIn(const std::filesystem::path& directory) {
  size_t count = 0;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(directory, error)) {
    count += item.is_regular_file() ? 1 : 0;
  }
  return count;
}

// Runs the manager's pipelines over real HTTP while their timers follow a virtual clock. A test
// calls start() before anything else here, since the manager, factory and engine are null until
// then.
class MetricsUploadTest : public testsupport::VirtualTimeTest {
 protected:
  void SetUp() override {
    VirtualTimeTest::SetUp();
    ASSERT_TRUE(server_.start());
    // Must be set before start(), which builds the engine. The device type is unset as well, so
    // that the tests see the default one.
    environment_.set("ZUB_METRICS_URL", server_.url(""));
    environment_.unset("ZUB_DEVICE_TYPE");
  }
  void TearDown() override {
    // Comes before the base class's teardown, so no queued work is still running when the virtual
    // clock is taken down.
    stop();
    VirtualTimeTest::TearDown();
  }

  // Sets the application's metrics up as the shared manager does, over a fresh factory.
  void start(int networkStatus = 1) {
    // Every start uses the same library directory, so a second one finds the batches an earlier
    // run left there. The collector is taken as it is now, so a test that wants counters from zero
    // replaces it first.
    ZORMetricsEngine::Options options;
    options.httpClient = client_;
    // Captured by value, because the engine asks for the status after this function has returned.
    options.wifiStatus = [networkStatus] { return networkStatus; };
    options.wanStatus = [networkStatus] { return networkStatus; };
    options.libraryDirectory = library_.path();
    options.collector = collector_;
    factory_ = std::make_shared<ZORDefaultMetricsFactory>(options);
    manager_ = std::make_shared<ZubMetricsManager>(factory_);
    manager_->setUp(kInstallIdentifier);
    engine_ = factory_->metricsEngine();
    ASSERT_TRUE(engine_);
  }
  // Lets queued work finish and drops the library (what survives is on disk).
  void stop() {
    // The null check lets stop() run twice: some tests call it themselves and TearDown calls it
    // again.
    if (engine_) engine_->waitUntilIdle();
    engine_.reset();
    manager_.reset();
    factory_.reset();
  }

  // An application event with one counter, recorded at `priority` the way its caller does.
  void record(const std::string& source, const std::string& counter, int priority) {
    auto event = manager_->metricEventWithSource(source);
    event->addCounterWithName(counter, 1);
    // Normal events go through the manager, which has its own call for them. Other priorities go
    // to the factory directly.
    if (priority == ZORMetricPriorityNormal) {
      manager_->recordMetricEvent(*event);
    } else {
      factory_->recordMetricEvent(*event, priority);
    }
    // Waits until the recording itself has run, so a test can advance the clock or request an
    // upload knowing that the entry is queued. It does not wait for delivery.
    engine_->engineOperationQueue().waitUntilAllOperationsAreFinished();
  }

  void uploadAndWait() {
    manager_->uploadMetrics();
    // The upload runs in the background; without this wait, the queue counts and files would be
    // read too early.
    engine_->waitUntilIdle();
  }

  // Moves virtual time on and waits until what became due has run.
  void advance(double seconds) {
    clock_->advance(seconds);
    // The engine is waited for last, so that work which due timers hand on to it is covered too.
    platform::GlobalQueue::shared()->waitUntilIdle();
    engine_->waitUntilIdle();
  }

  int64_t queued(int priority) { return engine_->batchQueue(priority)->numOfBatches(); }
  std::filesystem::path directory(const char* name) { return library_.path() / name; }

  testsupport::ScopedEnvironment environment_;
  testsupport::TempDir library_;
  standin::StandinServer server_;
  // Built on server_, so it has to be declared after it.
  standin::MetricsService service_{server_};
  std::shared_ptr<platform::HttpClient> client_ = platform::HttpClient::create({});
  std::shared_ptr<ZORMetaMetricsCollector> collector_ = std::make_shared<ZORMetaMetricsCollector>();
  std::shared_ptr<ZORDefaultMetricsFactory> factory_;
  std::shared_ptr<ZubMetricsManager> manager_;
  std::shared_ptr<ZORMetricsEngine> engine_;
};

TEST_F(MetricsUploadTest, HighPriorityEntryIsDeliveredWithinItsOpenTimeWithoutAnUploadRequest) {
  start();
  // Virtual time stands still between this line and the recording, so the entry's timestamp can be
  // compared exactly.
  const int64_t recordedAt = platform::nowMillis();
  record("KFSpeechClient", "RecognitionRequested", ZORMetricPriorityHigh);

  // The batch is open for 1000 ms and checked every 500 ms: not sent at the first check...
  advance(0.5);
  EXPECT_TRUE(service_.uploads().empty());
  // ...and sent by the third check at the latest, with no more time passing meanwhile.
  advance(0.5);
  // Half-second steps, not one long jump, let each periodic check run at its own moment. Virtual
  // time is now 1500 ms past the recording.
  advance(0.5);
  ASSERT_TRUE(service_.waitForBatches(1, kHangGuardSeconds));

  auto batches = service_.batches();
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].metricentry_size(), 1);
  const auto& entry = batches[0].metricentry(0);
  EXPECT_EQ(entry.timestamp(), recordedAt);
  EXPECT_EQ(entry.source(), "KFSpeechClient");
  ASSERT_EQ(entry.datapoint_size(), 6);  // the counter, then the five strings
  EXPECT_EQ(entry.datapoint(0).name(), "RecognitionRequested");
  EXPECT_EQ(entry.datapoint(0).type(), metrics::DataPointMessage::COUNTER);
  // Delivery removes the batch from the queue and its file from disk.
  EXPECT_EQ(queued(ZORMetricPriorityHigh), 0);
  EXPECT_EQ(filesIn(directory("METRICS_HIGH")), 0u);
  // The normal pipeline keeps its entry until its own time or an upload request.
  EXPECT_EQ(service_.uploads().size(), 1u);
}

TEST_F(MetricsUploadTest, UploadRequestSendsBothPipelinesWithEntriesInOrderAndDeviceFields) {
  start();
  // All three share one batch, while the high entry below gets its own. An upload request
  // therefore yields two batches, of 3 entries and 1 entry.
  for (int i = 0; i < 3; ++i) record("ZubQuery", "Sent" + std::to_string(i), 0);
  record("KFSpeechClient", "Requested", ZORMetricPriorityHigh);
  uploadAndWait();
  ASSERT_TRUE(service_.waitForBatches(2, kHangGuardSeconds));

  const metrics::MetricBatchMessage* normal = nullptr;
  const metrics::MetricBatchMessage* high = nullptr;
  // Kept in a local, because the two pointers above lead into this vector.
  auto batches = service_.batches();
  // The two pipelines may arrive in either order, so the entry count tells them apart. If both
  // batches had the same kind of size, one pointer would stay null and the ASSERT below would
  // fail.
  for (const auto& batch : batches) {
    (batch.metricentry_size() == 3 ? normal : high) = &batch;
  }
  ASSERT_TRUE(normal && high);
  ASSERT_EQ(high->metricentry_size(), 1);
  EXPECT_EQ(high->metricentry(0).source(), "KFSpeechClient");

  for (const auto* batch : {normal, high}) {
    EXPECT_EQ(batch->deviceserialnumber(), kInstallIdentifier);
    EXPECT_EQ(batch->devicetype(), "QX7TRM2PLW8NVB");
    EXPECT_FALSE(batch->has_tag());
    // Compares the names as a whole set, so a missing or an additional key fails. The values are
    // not checked.
    std::set<std::string> keys;
    for (const auto& pair : batch->metadata()) keys.insert(pair.key());
    EXPECT_EQ(keys,
              (std::set<std::string>{"model", "platform", "softwareVersion", "countryOfResidence",
                                     "MarketplaceID", "deviceLanguage", "REMOTE_ADDR",
                                     "HTTP_USER_AGENT", "CustomerId", "Session"}));
  }
  for (int i = 0; i < 3; ++i) {
    const auto& entry = normal->metricentry(i);
    EXPECT_EQ(entry.program(), "DedeZIDaz");
    EXPECT_EQ(entry.source(), "ZubQuery");
    ASSERT_EQ(entry.datapoint_size(), 6);  // counters come before strings
    // Entry i must hold counter "Sent" plus i, which shows that the batch keeps the order of
    // recording.
    EXPECT_EQ(entry.datapoint(0).name(), "Sent" + std::to_string(i));
    EXPECT_EQ(entry.datapoint(0).value(), "1");
    EXPECT_EQ(entry.datapoint(0).samplesize(), 1);
    EXPECT_EQ(entry.datapoint(0).type(), metrics::DataPointMessage::COUNTER);
    const char* strings[] = {"appVersion", "locale", "osVersion", "osUserVersion", "hardware"};
    for (int s = 0; s < 5; ++s) {
      // Index 0 is the counter, so string s sits at s + 1.
      EXPECT_EQ(entry.datapoint(s + 1).name(), strings[s]);
      EXPECT_EQ(entry.datapoint(s + 1).type(), metrics::DataPointMessage::DISCRETE);
    }
  }
  for (const auto& upload : service_.uploads()) {
    // The credential is the device type, which is why the next test can take it away by emptying
    // that setting.
    EXPECT_EQ(upload.header("x-credential-token"), "QX7TRM2PLW8NVB");
    EXPECT_TRUE(upload.problems.empty());
  }
  EXPECT_EQ(queued(0) + queued(1), 0);
}

TEST_F(MetricsUploadTest, EachOutcomeKeepsOrDropsTheBatchOnDisk) {
  struct Case {
    const char* what;
    int status;         // the service's answer
    int networkStatus;  // 1: on Wi-Fi; 0: no network
    bool noCredential;
    bool refused;  // nothing listens at the endpoint
    const char* counter;
    int64_t kept;
    size_t uploads;
  };
  // A 400 drops the batch just as a 200 does; a 503 and every failure before an answer keep it for
  // later. Uploads is 0 where no request reaches the service.
  const Case cases[] = {
      {"200", 200, 1, false, false, "MetricTransport.SUCCESS", 0, 1},
      {"400", 400, 1, false, false, "MetricTransport.CLIENT_ERROR", 0, 1},
      {"503", 503, 1, false, false, "MetricTransport.SERVICE_ERROR", 1, 1},
      {"no network", 200, 0, false, false, "MetricTransport.NO_USABLE_CONNECTION", 1, 0},
      {"no credential", 200, 1, true, false, "MetricTransport.CREDENTIALS_ERROR", 1, 0},
      {"refused connection", 200, 1, false, true, "MetricTransport.NETWORK_ERROR", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lives for one turn of the loop, so one case's settings do not carry over into the next.
    testsupport::ScopedEnvironment environment;
    if (c.noCredential) environment.set("ZUB_DEVICE_TYPE", "");
    standin::StandinServer closed;
    if (c.refused) {
      // Started only to obtain a local address, then stopped, so that connecting there fails. The
      // address is read while the server is still up.
      ASSERT_TRUE(closed.start());
      environment.set("ZUB_METRICS_URL", closed.url(""));
      closed.stop();
    }
    service_.clear();
    service_.setStatus(c.status);
    collector_ = std::make_shared<ZORMetaMetricsCollector>();
    // A kept batch would be loaded by the next start: the one left by "503" would add to the
    // counts of "no network". It must go before start() is called.
    std::filesystem::remove_all(directory("METRICS_NORMAL"));

    start(c.networkStatus);
    record("ZubQuery", "Sent", 0);
    uploadAndWait();
    EXPECT_EQ(pipelinetest::counter(*collector_, c.counter), 1);
    // The queue's own count and the files on disk have to agree.
    EXPECT_EQ(queued(0), c.kept);
    EXPECT_EQ(filesIn(directory("METRICS_NORMAL")), static_cast<size_t>(c.kept));
    EXPECT_EQ(service_.uploads().size(), c.uploads);
    // Ends the run while this case's environment is still in force.
    stop();
  }
}

TEST_F(MetricsUploadTest, WithoutAServiceSettingNothingIsSentAndBatchesWaitOnDiskForTheNextRun) {
  {
    // The inner scope ends before the second start, which puts the service address back.
    testsupport::ScopedEnvironment environment;
    environment.unset("ZUB_METRICS_URL");
    pipelinetest::LogCapture log;
    uint64_t levels = ZORLog::sharedInstance().allowedLogLevels();
    // Adds the verbose level to whatever is allowed. The logger is shared by the process, so the
    // old levels are put back after the upload.
    ZORLog::sharedInstance().setAllowedLogLevels(levels | ZORLogLevelVerbose);
    start();
    record("ZubQuery", "Sent", ZORMetricPriorityNormal);
    record("KFSpeechClient", "Requested", ZORMetricPriorityHigh);
    uploadAndWait();
    ZORLog::sharedInstance().setAllowedLogLevels(levels);

    // One run for the normal pipeline (the upload request); two for the urgent high one (the
    // new batch, then the upload request).
    EXPECT_EQ(pipelinetest::counter(*collector_, "MetricTransport.NETWORK_ERROR"), 3);
    EXPECT_EQ(log.count("No metrics service is configured; nothing sent."), 3u);
    // Three failed runs still leave one batch in each queue: a retry neither duplicates nor loses
    // it.
    EXPECT_EQ(queued(0), 1);
    EXPECT_EQ(queued(1), 1);
    stop();
  }
  // The engine is gone by now, so these batches exist only as files.
  EXPECT_EQ(filesIn(directory("METRICS_NORMAL")), 1u);
  EXPECT_EQ(filesIn(directory("METRICS_HIGH")), 1u);
  EXPECT_TRUE(service_.uploads().empty());

  // The next run, with the service set, reloads both batches and sends them.
  start();
  // Nothing has been recorded since this start, so the batches can only have come from disk.
  EXPECT_EQ(queued(0), 1);
  EXPECT_EQ(queued(1), 1);
  uploadAndWait();
  ASSERT_TRUE(service_.waitForBatches(2, kHangGuardSeconds));
  std::set<std::string> sources;
  // Each batch holds a single entry, so its first source identifies it. A set is used because the
  // arrival order is not fixed.
  for (const auto& batch : service_.batches()) sources.insert(batch.metricentry(0).source());
  EXPECT_EQ(sources, (std::set<std::string>{"ZubQuery", "KFSpeechClient"}));
  EXPECT_EQ(queued(0) + queued(1), 0);
  EXPECT_EQ(filesIn(directory("METRICS_NORMAL")) + filesIn(directory("METRICS_HIGH")), 0u);
}

}  // namespace
