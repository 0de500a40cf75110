/*
 * Drives a batch creator with metric entries and checks when it closes the running batch, under
 * which reason, and what reaches the queue. A closed batch is encoded by an operation on a
 * separate operation queue, so the tests wait for those operations before they read the in-memory
 * batch queue and parse its messages back. Time is virtual: the run loop is advanced by hand to
 * fire the periodic open-time check. One collector serves a whole test and supplies the counters
 * that tell the closing reasons apart.
 */
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metrics/MetricsPipelineFixtures.h"
#include "metrics/MetricsTestSupport.h"
#include "metrics/ZORBatchCreator.h"
#include "metrics/ZORDeviceUtil.h"
#include "metrics/ZOREnqueueBatchOperation.h"
#include "metrics/ZORVolatileBatchQueue.h"
#include "platform/Preferences.h"
#include "platform/RunLoop.h"
#include "proto/DeviceMetricsMessage.0.2.pb.h"
#include "support/TempDir.h"

using pipelinetest::Config;
using pipelinetest::counter;

namespace {

ZORMetricEntry userEntry(const std::string& source = "Screen", std::string value = "1") {
  return ZORMetricEntry("App", source, 1000, {ZORDataPoint("n", std::move(value), 1, COUNTER)});
}

// With this program and source together, an entry counts as the metrics service's own and does not
// let a batch close by time.
ZORMetricEntry selfEntry() {
  return ZORMetricEntry("MetricsService", "RecordMetric", 1000,
                        {ZORDataPoint("BATCH_ENQUEUED", "1", 1, COUNTER)});
}

// A creator over an in-memory queue and a real pipeline operation queue, on virtual time.
class BatchCreatorTest : public MetricsClockTest {
 protected:
  void SetUp() override {
    MetricsClockTest::SetUp();
    // Set before any creator exists, so a new creator's last enqueue time starts at 1'000'000.
    at(1'000'000);
  }
  void TearDown() override {
    // The creator goes first so that it can add no more operations. The wait then lets the pending
    // ones finish before the system clock returns.
    if (creator_) creator_.reset();
    operations_->waitUntilAllOperationsAreFinished();
    MetricsClockTest::TearDown();
  }

  void make(const Config& config) {
    queue_ = std::make_shared<ZORVolatileBatchQueue>(config.make(), collector_);
    creator_ = ZORBatchCreator::create(config.make(), device_, queue_, operations_, collector_);
  }
  // The queued batches, decoded, oldest first (the queue is emptied).
  std::vector<metrics::MetricBatchMessage> drain() {
    // Without this wait the queue could look empty while a closed batch is still being encoded,
    // and the loop would end too early.
    operations_->waitUntilAllOperationsAreFinished();
    std::vector<metrics::MetricBatchMessage> batches;
    while (std::optional<ZORData> data = queue_->dequeue()) {
      metrics::MetricBatchMessage message;
      EXPECT_TRUE(message.ParseFromString(data->bytes()));
      batches.push_back(message);
    }
    return batches;
  }
  // Counts add up over the whole test, even when make() is called again, because the collector is
  // not replaced.
  double count(const char* name) { return counter(*collector_, name); }

  // Declared before the preferences that keep their file in it, so it is destroyed after them.
  testsupport::TempDir dir_;
  std::shared_ptr<platform::Preferences> preferences_ =
      std::make_shared<platform::Preferences>(dir_ / "prefs.json");
  std::shared_ptr<ZORDeviceUtil> device_ =
      std::make_shared<ZORDeviceUtil>(preferences_, ZORDeviceUtil::SystemFacts{});
  std::shared_ptr<ZORMetaMetricsCollector> collector_ = std::make_shared<ZORMetaMetricsCollector>();
  std::shared_ptr<platform::OperationQueue> operations_ =
      std::make_shared<platform::OperationQueue>("METRICS_NORMAL");
  std::shared_ptr<ZORVolatileBatchQueue> queue_;
  std::shared_ptr<ZORBatchCreator> creator_;
};

}  // namespace

TEST_F(BatchCreatorTest, CountLimitOfOneClosesEveryEntryInItsOwnBatch) {
  Config config;
  config.maxNumEntriesPerBatch = 1;
  make(config);
  for (int i = 0; i < 3; ++i) creator_->addMetricEntry(userEntry("S" + std::to_string(i)));
  std::vector<metrics::MetricBatchMessage> batches = drain();
  ASSERT_EQ(batches.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(batches[i].metricentry_size(), 1);
    EXPECT_EQ(batches[i].metricentry(0).source(), "S" + std::to_string(i));
  }
  EXPECT_EQ(count("enqueueReason.batchCount"), 3);
  EXPECT_EQ(count("BATCH_COUNT"), 3);
  EXPECT_EQ(count("BATCH_ENQUEUED"), 3);
  EXPECT_EQ(creator_->runningBatchEntryCount(), 0u);
}

TEST_F(BatchCreatorTest, OversizeEntryClosesTheBatchItEndsWithTheEntriesBeforeIt) {
  make({});
  creator_->addMetricEntry(userEntry("small"));
  int64_t smallSize = creator_->runningBatchSizeInBytes();
  // One value of 70000 bytes exceeds the 65536-byte batch limit by itself. The entry is neither
  // split nor refused: it joins the small one and the batch closes at once.
  creator_->addMetricEntry(userEntry("big", std::string(70000, 'x')));
  EXPECT_EQ(creator_->runningBatchEntryCount(), 0u);
  std::vector<metrics::MetricBatchMessage> batches = drain();
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].metricentry_size(), 2);
  EXPECT_EQ(batches[0].metricentry(1).datapoint(0).value().size(), 70000u);
  EXPECT_EQ(count("enqueueReason.batchSize"), 1);
  // The bound amounts to at least 70000 bytes plus the size measured before the big entry, which
  // leaves room for the encoding around the value.
  EXPECT_GT(count("BATCH_SIZE"), 70000 + smallSize - 1);
}

TEST_F(BatchCreatorTest, CountLimitIsCountedBeforeSize) {
  Config config;
  config.maxNumEntriesPerBatch = 2;
  make(config);
  creator_->addMetricEntry(userEntry());
  // This entry reaches both limits at once, being the second of two and larger than 65536 bytes,
  // yet only one reason may be counted.
  creator_->addMetricEntry(userEntry("big", std::string(70000, 'x')));
  drain();
  EXPECT_EQ(count("enqueueReason.batchCount"), 1);
  EXPECT_EQ(count("enqueueReason.batchSize"), 0);
}

TEST_F(BatchCreatorTest, OpenTimeClosesAUserBatchAtTheFirstCheckAfterTheLimit) {
  make({});  // open time 300 s, checked every 180 s
  auto& loop = platform::RunLoop::main();
  loop.runFor(10);
  creator_->addMetricEntry(userEntry());
  loop.runFor(349);  // 359 s: the 180 s check found the batch too young
  EXPECT_EQ(creator_->runningBatchEntryCount(), 1u);
  EXPECT_TRUE(drain().empty());
  loop.runFor(1);  // 360 s: the second check closes it
  EXPECT_EQ(creator_->runningBatchEntryCount(), 0u);
  EXPECT_EQ(drain().size(), 1u);
  EXPECT_EQ(count("enqueueReason.batchOpenTime"), 1);
  // The age runs from the creator's start, not from the first entry: that entry came at 10 s, but
  // the time recorded is the full 360 s.
  EXPECT_EQ(count("BATCH_OPEN_TIME"), 360000);
  EXPECT_EQ(creator_->lastEnqueueTimeMillis(), 1'000'000 + 360000);
}

// The two other cases each change just one of program and source, which shows that both must match
// for an entry to be a self-metric.
TEST_F(BatchCreatorTest, SelfMetricsAloneNeverCloseByTime) {
  struct Case {
    const char* name;
    ZORMetricEntry entry;
    bool closes;
  };
  std::vector<Case> cases = {
      {"self-metrics", selfEntry(), false},
      {"other program", ZORMetricEntry("App", "RecordMetric", 1, {ZORDataPoint("n", "1", 1, 0)}),
       true},
      {"other source", ZORMetricEntry("MetricsService", "Other", 1, {ZORDataPoint("n", "1", 1, 0)}),
       true},
  };
  auto& loop = platform::RunLoop::main();
  for (const Case& c : cases) {
    Config config;
    config.maxBatchOpenTimeMillis = 1000;
    config.checkBatchOpenTimeMillis = 500;
    make(config);
    creator_->addMetricEntry(selfEntry());
    loop.runFor(10);  // twenty checks
    EXPECT_EQ(creator_->runningBatchEntryCount(), 1u) << c.name;
    creator_->addMetricEntry(c.entry);
    // The batch is long past its 1000 ms by now, so the next check, 500 ms on, closes it if the
    // added entry allows that. Otherwise both entries stay.
    loop.runFor(0.5);
    EXPECT_EQ(creator_->runningBatchEntryCount(), c.closes ? 0u : 2u) << c.name;
    drain();
  }
}

TEST_F(BatchCreatorTest, UploadClosesABatchBelowItsLimitsButNotAnEmptyOne) {
  make({});
  at(1'000'500);
  creator_->enqueueRunningBatch();
  // Closing an empty batch must not move this time. The open time of 500 checked below is measured
  // from 1'000'000 and would be 0 if it had moved.
  EXPECT_EQ(creator_->lastEnqueueTimeMillis(), 1'000'000);
  EXPECT_TRUE(drain().empty());
  EXPECT_TRUE(collector_->metricEvent()->dataPoints().empty());

  creator_->addMetricEntry(userEntry());
  creator_->enqueueRunningBatch();
  EXPECT_EQ(drain().size(), 1u);
  EXPECT_EQ(creator_->lastEnqueueTimeMillis(), 1'000'500);
  EXPECT_EQ(count("enqueueReason.forceEnqueue"), 1);
  EXPECT_EQ(count("BATCH_COUNT"), 1);
  EXPECT_EQ(count("BATCH_OPEN_TIME"), 500);
  EXPECT_EQ(pipelinetest::samples(*collector_, "BATCH_OPEN_TIME"), 1);
}

TEST_F(BatchCreatorTest, DeviceFieldsAreThoseOfTheMomentTheEnqueueRuns) {
  make({});
  device_->setDeviceSerialNumber("old");
  device_->setDeviceType("TYPE");
  // Hold the pipeline's queue so the closed batch waits in its operation.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The shared future is captured by value, so the operation holds its own handle on the release
  // signal.
  operations_->addOperation([released] { released.wait(); });
  creator_->addMetricEntry(userEntry());
  creator_->enqueueRunningBatch();
  device_->setDeviceSerialNumber("new");
  // The release has to come before drain(), which waits for every operation and would otherwise
  // never return.
  release.set_value();
  std::vector<metrics::MetricBatchMessage> batches = drain();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].deviceserialnumber(), "new");
  EXPECT_EQ(batches[0].devicetype(), "TYPE");
  EXPECT_EQ(batches[0].metadata_size(), 10);
}

// Closing runs on the caller's thread (an upload on the main loop) under the creator's lock: it
// leaves the device's information, whose first reading creates the installation's ids and writes
// the preferences to disk, to the enqueue operation on the pipeline's queue.
TEST_F(BatchCreatorTest, ClosingABatchLeavesTheDeviceInformationToTheEnqueueOperation) {
  make({});
  // The pipeline's queue held by an operation under way (enqueue operations go ahead of waiting
  // ones, not of one already running).
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> holding;
  operations_->addOperation([released, &holding] {
    holding.set_value();
    released.wait();
  });
  // A holder that was still waiting could be overtaken by an enqueue operation, which would then
  // read the device information before the checks below.
  holding.get_future().wait();
  for (int closing = 0; closing < 3; ++closing) {
    creator_->addMetricEntry(userEntry());
    creator_->enqueueRunningBatch();
  }
  EXPECT_EQ(creator_->closedBatches()->waitingCount(), 3u);
  // Missing ids and a missing file together show that none of the three closings read the device
  // information.
  EXPECT_FALSE(preferences_->objectForKey(ZORDeviceUtil::kCustomerIdKey));
  EXPECT_FALSE(preferences_->objectForKey(ZORDeviceUtil::kSessionIdKey));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "prefs.json"));

  release.set_value();
  std::vector<metrics::MetricBatchMessage> batches = drain();
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_TRUE(preferences_->objectForKey(ZORDeviceUtil::kCustomerIdKey));
  for (const auto& batch : batches) EXPECT_EQ(batch.metadata_size(), 10);
}

TEST_F(BatchCreatorTest, EnqueueOperationWithoutAQueueEncodesAndDiscards) {
  auto batch = std::make_unique<ZORMetricBatch>();
  ZOREnqueueBatchOperation operation(nullptr, device_, std::move(batch));
  operation.main();  // nothing to check but that it neither crashes nor stores
  // The operation still owns the batch after it has run, so the device information it filled in
  // can be inspected.
  ASSERT_NE(operation.metricBatch(), nullptr);
  EXPECT_EQ(operation.metricBatch()->deviceInfoMap()->size(), 10u);
}

TEST_F(BatchCreatorTest, DestroyedCreatorStopsItsTimer) {
  Config config;
  config.maxBatchOpenTimeMillis = 1000;
  config.checkBatchOpenTimeMillis = 500;
  make(config);
  // A weak pointer lets the test watch the timer without keeping it alive.
  std::weak_ptr<platform::TimerSource> timer = creator_->batchClosingTimer();
  ASSERT_FALSE(timer.expired());
  creator_->addMetricEntry(userEntry());
  creator_.reset();
  // Five seconds would bring ten checks, and the batch would be old enough to close. The entry is
  // dropped with its creator, not enqueued.
  platform::RunLoop::main().runFor(5);
  EXPECT_TRUE(drain().empty());
}

// Batches closed by size one after another, each encoded while the next fills: the buffers of
// encoded batches come back for later ones, and every batch still carries exactly its own
// entries, in order.
TEST_F(BatchCreatorTest, ReusedBuffersCarryEveryEntryOnceInOrder) {
  Config config;
  config.maxSizePerBatchBytes = 1024;
  make(config);
  constexpr int kEntries = 300;
  for (int i = 0; i < kEntries; ++i) {
    std::string value = std::to_string(i);
    // Padding makes the value 100 bytes long, so about ten entries fill a batch of 1024. Entry 7
    // becomes "7" and 99 dots, and std::stoi stops at the first dot when it is read back.
    value.resize(100, '.');
    creator_->addMetricEntry(userEntry("Screen", value));
    // Waiting now and then lets encoded batches return their buffers, so later batches really do
    // reuse them. Between waits, filling and encoding overlap.
    if (i % 25 == 0) operations_->waitUntilAllOperationsAreFinished();
  }
  // The last entries may not reach the size limit, so the batch holding them has to be closed by
  // hand.
  creator_->enqueueRunningBatch();
  std::vector<metrics::MetricBatchMessage> batches = drain();
  EXPECT_GE(batches.size(), static_cast<size_t>(kEntries / 10));
  int next = 0;
  for (const auto& batch : batches) {
    for (const auto& entry : batch.metricentry()) {
      ASSERT_EQ(entry.datapoint_size(), 1);
      // The counter runs on across batches, so an entry that is lost, repeated or out of order
      // breaks the match.
      EXPECT_EQ(std::stoi(entry.datapoint(0).value()), next++);
    }
  }
  EXPECT_EQ(next, kEntries);
  EXPECT_GE(creator_->bufferPool()->spareCount(), 1u);
  EXPECT_LE(creator_->bufferPool()->spareCount(), 2u);
}
