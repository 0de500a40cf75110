/*
 * Runs a metrics factory and the engine it builds against a local HTTP server, and checks what
 * arrives there and what stays queued on disk. The engine tests record events, call uploadMetrics,
 * wait for the engine to go idle, and parse the request bodies back into batches. The factory
 * tests look at when the engine gets built, which configuration it uses, and what happens when
 * that configuration is rejected. A configuration has to be set before the device serial number,
 * because the engine is built by then.
 */
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "metrics/MetricsPipelineFixtures.h"
#include "metrics/ZORDefaultMetricsFactory.h"
#include "metrics/ZORLog.h"
#include "metrics/ZORMetricsEngine.h"
#include "proto/DeviceMetricsMessage.0.2.pb.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace {

using testsupport::TestHttpServer;

// Two pipelines over a local metrics server: 0 delayed, 1 urgent; persistent queues in a
// private directory.
class EngineTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()); }

  // highTransmitter goes into pipeline 1 as it is, so a test can ask for a type that has no
  // transmitter, such as 7.
  std::shared_ptr<const ZORMetricsConfiguration> configuration(int highTransmitter = 0) {
    pipelinetest::Config normal;
    pipelinetest::Config high;
    high.directory = "METRICS_HIGH";
    auto network = std::make_shared<const ZORNetworkConfiguration>(
        std::make_shared<const std::vector<int>>(std::vector<int>{0, 2}), server_.url("/p"),
        server_.url("/s"));
    // The open time, its check and the transmission period are 5, 3 and 10 minutes, far longer
    // than a test takes, so a batch normally moves because the test uploads it and not because a
    // timer fired.
    auto highConfig = std::make_shared<const ZORPipelineConfiguration>(
        1, "METRICS_HIGH", highTransmitter, 300000, 180000, 1000, 65536, 1048576, 1000, 604800000,
        3600000, 600000);
    return std::make_shared<const ZORMetricsConfiguration>(
        network,
        ZORMetricsConfiguration::PipelineConfigurationMap{{0, normal.make()}, {1, highConfig}});
  }

  ZORMetricsEngine::Options options() {
    ZORMetricsEngine::Options o;
    o.httpClient = client_;
    o.wifiStatus = [] { return 1; };
    o.wanStatus = [] { return 1; };
    // Engines built within one test share this directory, which is how a second engine finds the
    // batches a first one left behind.
    o.libraryDirectory = directory_.path();
    o.collector = collector_;
    return o;
  }

  std::shared_ptr<ZORDefaultMetricsFactory> factory() {
    auto made = std::make_shared<ZORDefaultMetricsFactory>(options());
    // The configuration goes in before the serial number, since setting the serial number builds
    // the engine and a configuration set later is not used.
    made->setMetricsConfiguration(configuration());
    made->setDeviceType(std::string("QX7TRM2PLW8NVB"));
    made->setDeviceSerialNumber(std::string("SERIAL-1"));
    return made;
  }

  std::vector<metrics::MetricBatchMessage> received() {
    std::vector<metrics::MetricBatchMessage> batches;
    for (const auto& request : server_.requests()) {
      metrics::MetricBatchMessage message;
      EXPECT_TRUE(message.ParseFromString(request.body));
      batches.push_back(message);
    }
    return batches;
  }

  testsupport::TempDir directory_;
  TestHttpServer server_;
  std::shared_ptr<platform::HttpClient> client_ = platform::HttpClient::create({});
  std::shared_ptr<ZORMetaMetricsCollector> collector_ = std::make_shared<ZORMetaMetricsCollector>();
};

TEST_F(EngineTest, RecordedEventsReachTheServerInOrderWithTheDeviceFields) {
  auto subject = factory();
  auto event = subject->createMetricEventWithProgram("Prog", "Src");
  // One event serves all three rounds because recording empties it: each entry holds just the data
  // point added in its own round, n0 with value 1 at time 1000, then n1 and n2.
  for (int i = 0; i < 3; ++i) {
    event->addCounterWithName("n" + std::to_string(i), i + 1);
    subject->recordMetricEvent(*event, ZORMetricPriorityNormal, 1000 + i);
  }
  EXPECT_TRUE(event->dataPoints().empty());
  auto engine = subject->metricsEngine();
  // Let the recording finish first, so that the upload finds all three entries and sends them as
  // one batch.
  engine->engineOperationQueue().waitUntilAllOperationsAreFinished();
  subject->uploadMetrics();
  engine->waitUntilIdle();

  auto batches = received();
  ASSERT_EQ(batches.size(), 1u);
  const auto& batch = batches[0];
  EXPECT_EQ(batch.deviceserialnumber(), "SERIAL-1");
  EXPECT_EQ(batch.devicetype(), "QX7TRM2PLW8NVB");
  EXPECT_EQ(batch.metadata_size(), 10);
  ASSERT_EQ(batch.metricentry_size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(batch.metricentry(i).timestamp(), 1000 + i);
    EXPECT_EQ(batch.metricentry(i).program(), "Prog");
    ASSERT_EQ(batch.metricentry(i).datapoint_size(), 1);
    EXPECT_EQ(batch.metricentry(i).datapoint(0).name(), "n" + std::to_string(i));
  }
  EXPECT_EQ(server_.requests()[0].path, "/s/metricsBatch");
  EXPECT_EQ(engine->batchQueue(0)->numOfBatches(), 0);
  EXPECT_EQ(pipelinetest::counter(*collector_, "MetricTransport.SUCCESS"), 1);
}

TEST_F(EngineTest, UnknownPriorityIsDroppedAndEmptyUploadSendsNothing) {
  auto subject = factory();
  auto event = subject->createMetricEventWithProgram("Prog", "Src");
  event->addCounterWithName("c", 1);
  // The configuration maps priorities 0 and 1 only, so 5 has no pipeline to go to.
  subject->recordMetricEvent(*event, 5);
  auto engine = subject->metricsEngine();
  subject->uploadMetrics();
  engine->waitUntilIdle();
  EXPECT_TRUE(server_.requests().empty());
  // The event was not moved to the normal pipeline as a fallback either: its open batch holds no
  // entry.
  EXPECT_EQ(engine->metricsPipelines().at(0)->batchCreator()->runningBatchEntryCount(), 0u);
}

TEST_F(EngineTest, BatchesKeptWhileTheServiceIsDownAreSentAfterARestart) {
  {
    auto subject = factory();
    auto event = subject->createMetricEventWithProgram("Prog", "Src");
    event->addCounterWithName("kept", 1);
    subject->recordMetricEvent(*event, ZORMetricPriorityHigh);
    auto engine = subject->metricsEngine();
    engine->engineOperationQueue().waitUntilAllOperationsAreFinished();
    testsupport::ScriptedReply down;
    down.status = 503;
    server_.setDefaultReply(down);
    subject->uploadMetrics();
    engine->waitUntilIdle();
    EXPECT_EQ(engine->batchQueue(1)->numOfBatches(), 1);
  }
  server_.setDefaultReply(testsupport::ScriptedReply{});
  // Forgets the requests of the failed upload, so that received() below sees just those of the
  // second engine.
  server_.clear();
  auto restarted = factory();
  auto engine = restarted->metricsEngine();
  // Nothing has been recorded through this engine yet, so the one batch counted here was read back
  // from METRICS_HIGH in the shared directory.
  EXPECT_EQ(engine->batchQueue(1)->numOfBatches(), 1);
  restarted->uploadMetrics();
  engine->waitUntilIdle();
  auto batches = received();
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].metricentry_size(), 1);
  EXPECT_EQ(batches[0].metricentry(0).datapoint(0).name(), "kept");
  EXPECT_EQ(engine->batchQueue(1)->numOfBatches(), 0);
}

TEST_F(EngineTest, UnknownTransmitterTypeKeepsBatchesQueued) {
  auto made = std::make_shared<ZORDefaultMetricsFactory>(options());
  made->setMetricsConfiguration(configuration(7));
  made->setDeviceType(std::string("QX7TRM2PLW8NVB"));
  auto engine = made->metricsEngine();
  // Type 7 leaves the pipeline without a transmitter, yet the pipeline itself is built; uploading
  // still closes the running batch into the queue, where it stays.
  EXPECT_FALSE(engine->metricsPipelines().at(1)->batchTransmitter());
  auto event = made->createMetricEventWithProgram("Prog", "Src");
  event->addCounterWithName("c", 1);
  made->recordMetricEvent(*event, ZORMetricPriorityHigh);
  engine->engineOperationQueue().waitUntilAllOperationsAreFinished();
  made->uploadMetrics();
  engine->waitUntilIdle();
  EXPECT_EQ(engine->batchQueue(1)->numOfBatches(), 1);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(EngineTest, SeveralRecordingThreadsDuringUploadsLoseNothing) {
  auto subject = factory();
  auto engine = subject->metricsEngine();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&subject, t] {
      auto event = subject->createMetricEventWithProgram("Prog", "T" + std::to_string(t));
      for (int i = 0; i < kPerThread; ++i) {
        event->addCounterWithName("c", 1);
        // Even rounds go to pipeline 0 and odd ones to pipeline 1, 400 entries each over the four
        // threads. Every 50th round uploads, at 0, 50, 100 and 150, so batches close while other
        // threads are adding.
        subject->recordMetricEvent(*event, i % 2);
        if (i % 50 == 0) subject->uploadMetrics();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  engine->engineOperationQueue().waitUntilAllOperationsAreFinished();
  subject->uploadMetrics();
  engine->waitUntilIdle();
  // How many batches arrive depends on timing, so the sum of their entries is compared: 4 * 200 =
  // 800.
  int entries = 0;
  for (const auto& batch : received()) entries += batch.metricentry_size();
  EXPECT_EQ(entries, kThreads * kPerThread);
}

TEST(FactoryTest, EventsWithoutDataPointsAndEventCreationBuildNoEngine) {
  ZORDefaultMetricsFactory factory;
  auto plain = factory.createMetricEventWithProgram("P", "S");
  auto concurrent = factory.createConcurrentMetricEventWithProgram("P", "S", 0);
  auto click = factory.createClickStreamMetricEventWithProgram("P", "S");
  plain->startTimerWithName("never-stopped");
  // A running timer has not produced a data point, so this event counts as empty and recording it
  // returns before an engine is needed.
  factory.recordMetricEvent(*plain);
  EXPECT_FALSE(factory.hasMetricsEngine());
  EXPECT_TRUE(plain->dataPoints().empty());
}

TEST(FactoryTest, ConfigurationCountsOnlyBeforeTheEngineIsBuilt) {
  testsupport::TempDir directory;
  ZORMetricsEngine::Options options;
  options.libraryDirectory = directory.path();
  options.collector = std::make_shared<ZORMetaMetricsCollector>();
  pipelinetest::Config only;
  only.batchQueueType = 0;
  auto single = std::make_shared<const ZORMetricsConfiguration>(
      ZORMetricsConfiguration::defaultNetworkConfiguration(),
      ZORMetricsConfiguration::PipelineConfigurationMap{{0, only.make()}});

  ZORDefaultMetricsFactory first(options);
  first.setMetricsConfiguration(single);
  first.setDeviceSerialNumber(std::string("A"));
  EXPECT_EQ(first.metricsEngine()->metricsPipelines().size(), 1u);

  ZORDefaultMetricsFactory second(options);
  // This call already builds the engine, with the two default pipelines, so the single-pipeline
  // configuration on the next line comes too late.
  second.setDeviceSerialNumber(std::string("A"));
  second.setMetricsConfiguration(single);
  EXPECT_EQ(second.metricsEngine()->metricsPipelines().size(), 2u);
}

TEST(FactoryTest, OutOfBoundsConfigurationBuildsNoEngineAndSaysSoOnce) {
  std::mutex mutex;
  std::vector<std::string> errors;
  // The writer captures local variables by reference and the log is shared by the process, so it
  // has to be removed before the test ends. The lock covers lines written from another thread.
  ZORLog::sharedInstance().setConsoleWriter([&](std::string_view line) {
    std::lock_guard lock(mutex);
    if (line.find("ERROR") != std::string_view::npos) errors.emplace_back(line);
  });
  testsupport::TempDir directory;
  ZORMetricsEngine::Options options;
  options.libraryDirectory = directory.path();
  pipelinetest::Config bad;
  bad.maxNumEntriesPerBatch = 0;
  ZORDefaultMetricsFactory factory(options);
  factory.setMetricsConfiguration(std::make_shared<const ZORMetricsConfiguration>(
      ZORMetricsConfiguration::defaultNetworkConfiguration(),
      ZORMetricsConfiguration::PipelineConfigurationMap{{0, bad.make()}}));
  EXPECT_FALSE(factory.metricsEngine());
  size_t first;
  {
    std::lock_guard lock(mutex);
    first = errors.size();
  }
  EXPECT_GT(first, 0u);
  // Later calls that need the engine (every record, every upload) stay silent.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(factory.metricsEngine());
    factory.uploadMetrics();
  }
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(errors.size(), first);
  }
  // A configuration in bounds builds the engine.
  pipelinetest::Config good;
  // The rejected configuration left no engine behind, so a new one still counts.
  factory.setMetricsConfiguration(std::make_shared<const ZORMetricsConfiguration>(
      ZORMetricsConfiguration::defaultNetworkConfiguration(),
      ZORMetricsConfiguration::PipelineConfigurationMap{{0, good.make()}}));
  EXPECT_TRUE(factory.metricsEngine());
  ZORLog::sharedInstance().setConsoleWriter(nullptr);
}

TEST(FactoryTest, SharedInstanceIsOne) {
  EXPECT_EQ(ZORDefaultMetricsFactory::sharedInstance(), ZORDefaultMetricsFactory::sharedInstance());
}

}  // namespace
