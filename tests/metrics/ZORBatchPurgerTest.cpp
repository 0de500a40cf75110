/*
 * Runs the purge operation and the purger that schedules it against real batch queues on a virtual
 * clock. The first fixture calls the operation directly over both queue kinds, so its results can
 * be read as soon as the call returns. The second goes through an operation queue: an enqueue
 * tells the purger that the count rose, the purger compares the clock with its last run and may
 * hand over a purge, and the test waits for that queue to drain before it counts batches. Time
 * moves through at(), so the clock has to be set before the enqueue that is to carry that time.
 */
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metrics/MetricsPipelineFixtures.h"
#include "metrics/MetricsTestSupport.h"
#include "metrics/ZORBatchPurger.h"
#include "metrics/ZORMetricsEngine.h"
#include "metrics/ZORPersistentBatchQueue.h"
#include "metrics/ZORPurgeBatchesOperation.h"
#include "metrics/ZORVolatileBatchQueue.h"
#include "support/TempDir.h"

using pipelinetest::Config;
using pipelinetest::LogCapture;

namespace {

// In milliseconds. Placing "now" at day 100 keeps the enqueue times of batches up to nine days old
// well above zero.
constexpr int64_t kDay = 86400000;
constexpr int64_t kNow = 100 * kDay;

class PurgeTest : public MetricsClockTest, public testing::WithParamInterface<bool> {
 protected:
  // Each persistent queue of a test gets its own library directory `name`.
  std::shared_ptr<ZORBatchQueue> makeQueue(const std::string& name = "library") {
    // The name matters to the persistent kind alone, since a volatile queue has no directory. Two
    // persistent queues with the same name would share their files.
    Config config;
    if (GetParam()) {
      return std::make_shared<ZORPersistentBatchQueue>(config.make(), collector_, library_ / name);
    }
    return std::make_shared<ZORVolatileBatchQueue>(config.make(), collector_);
  }
  void enqueueAt(ZORBatchQueue& queue, int64_t millis, const std::string& bytes) {
    at(millis);
    queue.enqueueMetricBatchData(ZORData(bytes));
  }
  // main() is called on this thread instead of through an operation queue, so the purge has
  // finished when this returns.
  void purge(const std::shared_ptr<ZORBatchQueue>& queue) {
    ZORPurgeBatchesOperation(queue, Config{}.make(), collector_).main();
  }
  // Empties the queue while reading it, so it has to be the last look a test takes at the
  // contents.
  std::vector<std::string> contents(ZORBatchQueue& queue) {
    std::vector<std::string> all;
    while (std::optional<ZORData> data = queue.dequeue()) all.push_back(data->bytes());
    return all;
  }

  testsupport::TempDir library_;
  std::shared_ptr<ZORMetaMetricsCollector> collector_ = std::make_shared<ZORMetaMetricsCollector>();
};

}  // namespace

TEST_P(PurgeTest, RemovesExpiredBatchesFromTheHeadUntilTheFirstFreshOne) {
  auto queue = makeQueue();
  // The clock runs backwards between these enqueues on purpose. The purge walks from the head: "8
  // days" is over the 7 day limit and goes, "6 days" is fresh and stops the walk, so "9 days"
  // stays although it is the oldest of the three.
  enqueueAt(*queue, kNow - 8 * kDay, "8 days");
  enqueueAt(*queue, kNow - 6 * kDay, "6 days");
  enqueueAt(*queue, kNow - 9 * kDay, "9 days");
  at(kNow);
  LogCapture log;
  // The logger is shared by the whole process, so its levels are widened just for the purge and
  // put back right after it.
  ZORLog::sharedInstance().setAllowedLogLevels(31);
  purge(queue);
  ZORLog::sharedInstance().setAllowedLogLevels(ZORLog::kDefaultLevels);
  EXPECT_EQ(log.count("ZORPurgeBatchesOperation::main Num of batches purged = 1"), 1u);
  EXPECT_EQ(pipelinetest::counter(*collector_, "expiredBatches"), 1);
  EXPECT_THAT(contents(*queue), testing::ElementsAre("6 days", "9 days"));
}

TEST_P(PurgeTest, BatchExactlyAtTheCutoffIsKept) {
  struct Case {
    int64_t age;
    bool expired;
  };
  // The limit is 7 * 86400000 = 604800000 ms. An age of exactly that is kept, and 604800001 is
  // expired.
  for (const Case& c : {Case{7 * kDay, false}, Case{7 * kDay + 1, true}}) {
    // A directory per case is needed because the first case keeps its batch. In a shared directory
    // the second persistent queue would load that file too and its count would be off by one.
    auto queue = makeQueue(std::to_string(c.age));
    enqueueAt(*queue, kNow - c.age, "b");
    at(kNow);
    LogCapture log;
    ZORLog::sharedInstance().setAllowedLogLevels(31);
    purge(queue);
    ZORLog::sharedInstance().setAllowedLogLevels(ZORLog::kDefaultLevels);
    EXPECT_EQ(queue->numOfBatches(), c.expired ? 0 : 1) << c.age;
    EXPECT_EQ(log.count("Purging metrics..."), 1u);
    // The total is logged when something was removed, not for a run that removed nothing.
    EXPECT_EQ(log.count("Num of batches purged"), c.expired ? 1u : 0u);
  }
}

TEST_P(PurgeTest, EmptyQueueIsSkipped) {
  auto queue = makeQueue();
  LogCapture log;
  ZORLog::sharedInstance().setAllowedLogLevels(31);
  // No batch was enqueued, so the operation leaves before its "Purging metrics..." line.
  purge(queue);
  ZORLog::sharedInstance().setAllowedLogLevels(ZORLog::kDefaultLevels);
  EXPECT_EQ(log.count("Skipping purging empty batch queue."), 1u);
  EXPECT_EQ(log.count("Purging metrics..."), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PurgeTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Persistent" : "Volatile";
                         });

namespace {

class PurgerTest : public MetricsClockTest {
 protected:
  // Lets scheduled purges finish before the base class tears down, so that none is still running
  // while the fixture is taken apart.
  void TearDown() override {
    operations_->waitUntilAllOperationsAreFinished();
    MetricsClockTest::TearDown();
  }

  testsupport::TempDir library_;
  std::shared_ptr<ZORMetaMetricsCollector> collector_ = std::make_shared<ZORMetaMetricsCollector>();
  std::shared_ptr<platform::OperationQueue> operations_ =
      std::make_shared<platform::OperationQueue>("METRICS_NORMAL");
};

}  // namespace

TEST_F(PurgerTest, PurgesOnTheFirstEnqueueStrictlyAfterOnePeriod) {
  Config config;  // purge every hour, expire after 7 days
  at(0);
  auto queue = std::make_shared<ZORVolatileBatchQueue>(config.make(), collector_);
  queue->enqueueMetricBatchData(ZORData("ancient"));
  auto purger = ZORBatchPurger::create(config.make(), queue, operations_, collector_);
  EXPECT_EQ(purger->lastPurgingTime(), 0);

  at(8 * kDay);
  // A direct call does not wait for a period to pass. The last run is recorded when the purge is
  // scheduled, while the removal happens on the operation queue, hence the wait before the count.
  purger->purgeExpiredBatches();  // sets the last run; the queue loses its expired batch
  operations_->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(queue->numOfBatches(), 0);

  queue->enqueueMetricBatchData(ZORData("a"));
  // The gap to the last run is 3600000 ms, equal to the period, and the comparison is strict.
  at(8 * kDay + 3600000);
  queue->enqueueMetricBatchData(ZORData("b"));  // exactly one period: no purge
  EXPECT_EQ(purger->lastPurgingTime(), 8 * kDay);
  queue->dequeue();  // decreases never purge
  // The period is now exceeded, so this dequeue shows that a falling count does not start a purge.
  // It also empties the queue, which is why "c" alone is counted at the end.
  at(8 * kDay + 3600001);
  queue->dequeue();
  EXPECT_EQ(purger->lastPurgingTime(), 8 * kDay);
  queue->enqueueMetricBatchData(ZORData("c"));  // one millisecond more: purge
  EXPECT_EQ(purger->lastPurgingTime(), 8 * kDay + 3600001);
  operations_->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(queue->numOfBatches(), 1);  // nothing there had expired
}

TEST_F(PurgerTest, ExpiryCountsFromTheEnqueueBeforeARestart) {
  Config config;
  at(10 * kDay);
  {
    // The inner scope destroys this queue, leaving just its file for the next one to load.
    ZORPersistentBatchQueue queue(config.make(), collector_, library_.path());
    queue.enqueueMetricBatchData(ZORData("old"));
  }
  at(18 * kDay);  // the process comes back eight days later
  auto queue =
      std::make_shared<ZORPersistentBatchQueue>(config.make(), collector_, library_.path());
  auto purger = ZORBatchPurger::create(config.make(), queue, operations_, collector_);
  at(18 * kDay + 3600001);
  // "new" is already queued when the purge it sets off runs. "old" dates from day 10 and is over
  // eight days old, so it goes; the walk then stops at "new".
  queue->enqueueMetricBatchData(ZORData("new"));
  operations_->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(queue->numOfBatches(), 1);
  EXPECT_EQ(queue->peek()->bytes(), "new");
  EXPECT_EQ(pipelinetest::counter(*collector_, "expiredBatches"), 1);
}

// A process that never runs for a whole purge period still drops what expired while it was
// away: each pipeline purges once as it is made, before anything is enqueued or sent.
TEST_F(PurgerTest, EachNewPipelinePurgesOnceAtOnce) {
  Config config;
  at(10 * kDay);
  {
    ZORPersistentBatchQueue queue(config.make(), collector_, library_.path());
    queue.enqueueMetricBatchData(ZORData("old"));
    at(15 * kDay);
    queue.enqueueMetricBatchData(ZORData("recent"));
  }
  at(18 * kDay);  // the first is eight days old, the second three
  ZORMetricsEngine::Options options;
  options.wifiStatus = [] { return 0; };
  options.wanStatus = [] { return 0; };
  options.libraryDirectory = library_.path();
  options.collector = collector_;
  // Both endpoints lie under the reserved invalid domain, so no upload can take "recent" out of
  // the queue and the count below reflects the purge alone.
  auto network = std::make_shared<const ZORNetworkConfiguration>(
      std::make_shared<const std::vector<int>>(std::vector<int>{0}), "https://metrics.invalid/p",
      "https://metrics.invalid/s");
  auto engine = ZORMetricsEngine::create(
      std::make_shared<const ZORMetricsConfiguration>(
          network, ZORMetricsConfiguration::PipelineConfigurationMap{{0, config.make()}}),
      options);
  ASSERT_TRUE(engine) << engine.error().toString();
  (*engine)->waitUntilIdle();
  std::shared_ptr<ZORBatchQueue> queue = (*engine)->batchQueue(0);
  EXPECT_EQ(queue->numOfBatches(), 1);
  EXPECT_EQ(queue->peek()->bytes(), "recent");
  EXPECT_EQ(pipelinetest::counter(*collector_, "expiredBatches"), 1);
  // The clock has stood at day 18 since before the engine was made, so this time can come only
  // from the purge at creation.
  EXPECT_EQ((*engine)->metricsPipelines().at(0)->batchPurger()->lastPurgingTime(), 18 * kDay);
}

TEST_F(PurgerTest, DestroyedPurgerStopsObserving) {
  Config config;
  auto queue = std::make_shared<ZORVolatileBatchQueue>(config.make(), collector_);
  // Dropping the returned pointer at once destroys the purger before the enqueue. A queue still
  // calling it through a plain pointer would touch a freed object here.
  ZORBatchPurger::create(config.make(), queue, operations_, collector_).reset();
  at(10 * kDay);
  queue->enqueueMetricBatchData(ZORData("x"));  // would purge if the purger still listened
  EXPECT_EQ(operations_->operationCount(), 0u);
}
