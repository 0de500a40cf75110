// Recording under load through a running engine: every record reaches the batch files, a caller
// never waits for the engine, and the pipeline limits keep or drop what they say, however busy
// the engine's queues are.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "metrics/MetricsPipelineFixtures.h"
#include "metrics/ZORDefaultMetricEvent.h"
#include "metrics/ZORDefaultMetricsFactory.h"
#include "metrics/ZOREncodedMetricBatch.h"
#include "metrics/ZORMetaMetricsCollector.h"
#include "metrics/ZORMetricsEngine.h"
#include "metrics/ZORPersistentBatchQueue.h"
#include "platform/Preferences.h"
#include "proto/DeviceMetricsMessage.0.2.pb.h"
#include "support/TempDir.h"

namespace {

using pipelinetest::counter;

// Pipeline limits a case changes; the rest are the library's normal-priority values. The
// delayed transmitter never sends here: its period has not passed and nothing asks for an
// upload.
struct Limits {
  int64_t maxNumEntriesPerBatch = 1000;
  int64_t maxSizePerBatchBytes = 65536;
  int64_t maxBatchQueueCapacityBytes = 10485760;
  int64_t maxBatchQueueEntries = 10000;

  std::shared_ptr<const ZORPipelineConfiguration> make() const {
    return std::make_shared<const ZORPipelineConfiguration>(
        1, "METRICS_NORMAL", 1, 300000, 180000, maxNumEntriesPerBatch, maxSizePerBatchBytes,
        maxBatchQueueCapacityBytes, maxBatchQueueEntries, 604800000, 3600000, 600000);
  }
};

// An entry's identity as it comes back from a batch file.
struct Record {
  std::string source;
  int64_t timestamp;
  std::string value;
  bool operator<(const Record& other) const {
    return std::tie(source, timestamp, value) <
           std::tie(other.source, other.timestamp, other.value);
  }
  bool operator==(const Record&) const = default;
};

// Blocks an operation queue until released (or destroyed); returns once the blocking operation
// runs.
class QueueHold {
 public:
  explicit QueueHold(platform::OperationQueue& queue) {
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> running = started->get_future();
    queue.addOperation(
        [started, released = release_.get_future().share()] {
          started->set_value();
          released.wait();
        },
        platform::OperationPriority::VeryHigh);
    running.wait();
  }
  ~QueueHold() { release_.set_value(); }
  QueueHold(const QueueHold&) = delete;
  QueueHold& operator=(const QueueHold&) = delete;

 private:
  std::promise<void> release_;
};

class MetricsBurstTest : public testing::Test {
 protected:
  std::shared_ptr<ZORMetricsEngine> engine(const Limits& limits) {
    limits_ = limits;
    auto configuration = std::make_shared<const ZORMetricsConfiguration>(
        ZORMetricsConfiguration::defaultNetworkConfiguration(),
        ZORMetricsConfiguration::PipelineConfigurationMap{{0, limits.make()}});
    auto made = ZORMetricsEngine::create(configuration, options());
    EXPECT_TRUE(made);
    return made ? made.value() : nullptr;
  }

  ZORMetricsEngine::Options options() {
    ZORMetricsEngine::Options o;
    o.libraryDirectory = directory_;
    o.deviceUtil = device_;
    o.collector = collector_;
    o.wifiStatus = [] { return 1; };
    o.wanStatus = [] { return 1; };
    return o;
  }

  // Closes the running batch and waits until everything is in the batch files.
  static void settle(ZORMetricsEngine& engine) {
    engine.waitUntilIdle();
    engine.metricsPipelines().at(0)->batchCreator()->enqueueRunningBatch();
    engine.waitUntilIdle();
  }

  // The batches as the uploader reads them back: a queue over the same directory, oldest first.
  std::vector<metrics::MetricBatchMessage> batchFiles() {
    ZORPersistentBatchQueue reader(limits_.make(), std::make_shared<ZORMetaMetricsCollector>(),
                                   directory_);
    std::vector<metrics::MetricBatchMessage> batches;
    while (std::optional<ZORData> data = reader.peek()) {
      metrics::MetricBatchMessage message;
      EXPECT_TRUE(message.ParseFromString(data->bytes()));
      batches.push_back(std::move(message));
      reader.dequeue();
    }
    return batches;
  }

  static std::vector<Record> records(const std::vector<metrics::MetricBatchMessage>& batches) {
    std::vector<Record> all;
    for (const auto& batch : batches) {
      for (const auto& entry : batch.metricentry()) {
        EXPECT_EQ(entry.datapoint_size(), 1);
        if (entry.datapoint_size() == 0) continue;
        all.push_back(Record{entry.source(), entry.timestamp(), entry.datapoint(0).value()});
      }
    }
    return all;
  }

  static ZORMetricEntry entry(int index, size_t valueBytes = 8) {
    std::string value = std::to_string(index);
    value.resize(std::max(valueBytes, value.size()), '.');
    return ZORMetricEntry("App", "Burst", index, {ZORDataPoint("n", value, 1, DISCRETE)});
  }

  // Bytes of the device fields every batch carries ahead of its entries.
  int64_t deviceFieldsBytes() {
    return static_cast<int64_t>(
        ZOREncodedMetricBatch::deviceFieldsData(device_->deviceSerialNumber(),
                                                device_->deviceType(), device_->deviceInfoMap())
            .size());
  }

  testsupport::TempDir library_;
  testsupport::TempDir preferences_;
  std::filesystem::path directory_ = library_.path();
  std::shared_ptr<ZORDeviceUtil> device_ = std::make_shared<ZORDeviceUtil>(
      std::make_shared<platform::Preferences>(preferences_ / "prefs.json"),
      ZORDeviceUtil::SystemFacts{});
  std::shared_ptr<ZORMetaMetricsCollector> collector_ = std::make_shared<ZORMetaMetricsCollector>();
  Limits limits_;
};

}  // namespace

// Four threads record through the factory at once; the batch files hold every record exactly
// once, with its own content, and each thread's records in the order it made them.
TEST_F(MetricsBurstTest, FourThreadBurstReachesTheBatchFilesWhole) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  Limits limits;
  limits.maxNumEntriesPerBatch = 97;  // many batches, closed while the threads record
  auto subject = engine(limits);
  ZORDefaultMetricsFactory factory(options());
  factory.setMetricsEngine(subject);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&factory, t] {
      ZORDefaultMetricEvent event("App", "T" + std::to_string(t), 0);
      for (int i = 0; i < kPerThread; ++i) {
        event.addStringWithName("n", std::to_string(t) + ":" + std::to_string(i));
        factory.recordMetricEvent(event, ZORMetricPriorityNormal, i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  settle(*subject);

  std::vector<metrics::MetricBatchMessage> batches = batchFiles();
  std::vector<Record> found = records(batches);
  ASSERT_EQ(found.size(), static_cast<size_t>(kThreads * kPerThread));
  std::vector<int> nextOfThread(kThreads, 0);
  for (const Record& record : found) {
    int t = std::stoi(record.source.substr(1));
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(record.timestamp, nextOfThread[t]) << "thread " << t << " out of order";
    EXPECT_EQ(record.value, std::to_string(t) + ":" + std::to_string(record.timestamp));
    nextOfThread[t] = static_cast<int>(record.timestamp) + 1;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(nextOfThread[t], kPerThread) << "thread " << t;
  for (const auto& batch : batches) EXPECT_LE(batch.metricentry_size(), 97);
  EXPECT_EQ(counter(*collector_, ZORMetaMetricsCollector::kDroppedBatches), 0);
}

// Two threads take turns, each recording only after it has seen the other's record return: the
// records reach the files in exactly the order of the calls, not grouped by thread.
TEST_F(MetricsBurstTest, RecordsFromTakingTurnsThreadsKeepTheOrderOfTheCalls) {
  constexpr int kCount = 2000;
  auto subject = engine(Limits{.maxNumEntriesPerBatch = 64});
  std::atomic<int> next{0};
  auto takeTurns = [&subject, &next](int parity) {
    for (int i = parity; i < kCount; i += 2) {
      while (next.load() != i) std::this_thread::yield();
      subject->recordMetricEntry(entry(i), 0);
      next.store(i + 1);
    }
  };
  std::thread other(takeTurns, 1);
  takeTurns(0);
  other.join();
  settle(*subject);
  std::vector<Record> found = records(batchFiles());
  ASSERT_EQ(found.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(found[static_cast<size_t>(i)].timestamp, i);
}

// With the engine's queue and the pipeline's queue both held (as by a slow upload), recording
// from the main thread and from another thread still returns; the entries then reach the batch
// files, each thread's in the order it recorded them.
TEST_F(MetricsBurstTest, RecordingNeverWaitsForHeldQueues) {
  auto subject = engine(Limits{});
  constexpr int kCount = 20000;
  {
    QueueHold engineHold(subject->engineOperationQueue());
    QueueHold pipelineHold(*subject->pipelineOperationQueue(0));
    auto recording = std::async(std::launch::async, [&subject] {
      for (int i = 0; i < kCount / 2; ++i) subject->recordMetricEntry(entry(i), 0);
    });
    for (int i = kCount / 2; i < kCount; ++i) subject->recordMetricEntry(entry(i), 0);
    ASSERT_EQ(recording.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "a recording thread waited for a held queue";
    EXPECT_GT(subject->metricsPipelines().at(0)->batchCreator()->closedBatches()->waitingCount(),
              0u);
    EXPECT_EQ(subject->batchQueue(0)->numOfBatches(), 0);
  }
  settle(*subject);
  std::vector<Record> found = records(batchFiles());
  ASSERT_EQ(found.size(), static_cast<size_t>(kCount));
  int64_t nextOfOther = 0;
  int64_t nextOfMain = kCount / 2;
  for (const Record& record : found) {
    int64_t& next = record.timestamp < kCount / 2 ? nextOfOther : nextOfMain;
    EXPECT_EQ(record.timestamp, next);
    next = record.timestamp + 1;
  }
  EXPECT_EQ(nextOfOther, kCount / 2);
  EXPECT_EQ(nextOfMain, kCount);
}

// A burst far larger than the queue's capacity while the pipeline's queue is held: the closed
// batches waiting in memory never exceed the capacity, and what reaches the files is exactly the
// newest entries that fit it; everything older was dropped by the queue's own rule and counted.
TEST_F(MetricsBurstTest, HeldPipelineHoldsAtMostOneQueueCapacityOfBatches) {
  constexpr int kCount = 40000;  // 13 MiB of entries for a 2 MiB queue
  Limits limits;
  limits.maxBatchQueueCapacityBytes = 2 * 1024 * 1024;
  auto subject = engine(limits);
  auto backlog = subject->metricsPipelines().at(0)->batchCreator()->closedBatches();
  int64_t most = 0;
  {
    QueueHold hold(*subject->pipelineOperationQueue(0));
    for (int i = 0; i < kCount; ++i) {
      subject->recordMetricEntry(entry(i, 300), 0);
      if (i % 100 == 0) most = std::max(most, backlog->waitingBytes());
    }
    most = std::max(most, backlog->waitingBytes());
  }
  EXPECT_GT(most, limits.maxBatchQueueCapacityBytes / 2);
  EXPECT_LE(most, limits.maxBatchQueueCapacityBytes);
  settle(*subject);

  std::vector<metrics::MetricBatchMessage> batches = batchFiles();
  int64_t bytes = 0;
  for (const auto& batch : batches) bytes += static_cast<int64_t>(batch.ByteSizeLong());
  EXPECT_LE(bytes, limits.maxBatchQueueCapacityBytes);
  // One more batch of the same kind would not have fitted.
  EXPECT_GT(bytes + bytes / static_cast<int64_t>(batches.size()),
            limits.maxBatchQueueCapacityBytes);
  std::vector<Record> found = records(batches);
  ASSERT_FALSE(found.empty());
  for (size_t k = 0; k < found.size(); ++k) {
    ASSERT_EQ(found[k].timestamp,
              kCount - static_cast<int64_t>(found.size()) + static_cast<int64_t>(k));
  }
  // Batches close by size with the same number of entries; every one closed and not in the
  // files was counted as dropped.
  const int perBatch = batches.front().metricentry_size();
  const int closed = (kCount + perBatch - 1) / perBatch;
  EXPECT_EQ(counter(*collector_, ZORMetaMetricsCollector::kDroppedBatches),
            closed - static_cast<int>(batches.size()));
}

// Each limit of a pipeline, recorded past on a running engine, by what ends up in the batch
// files and how many batches were counted as dropped. Every case runs twice: with the pipeline
// free, and with its operation queue held (as by a slow upload) while everything is recorded and
// closed, which must keep and drop exactly the same.
TEST_F(MetricsBurstTest, PipelineLimitsKeepAndDropByTheirEffect) {
  device_->setDeviceSerialNumber(std::string("SERIAL"));
  device_->setDeviceType(std::string("TYPE"));
  const int64_t h = deviceFieldsBytes();
  // Entry i has timestamp i (< 128) and one point whose value is `valueBytes` long: with a
  // 100-byte value its message is 125 bytes, 127 with its key and length inside a batch.
  const int64_t tenOf100 = 10 * 127;
  const int64_t fiveOf100 = 5 * 127;
  const int64_t fourOf100 = 4 * 127;
  auto sizes = [](int count, int size, std::vector<int> tail = {}) {
    std::vector<int> all(static_cast<size_t>(count), size);
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  struct Case {
    const char* what;
    Limits limits;
    int entries;
    size_t valueBytes;
    int bigAt;                              // this entry's value is 10,000 bytes (-1: none)
    std::vector<std::pair<int, int>> kept;  // entry ranges [first, end) in the files
    std::vector<int> batchSizes;            // entries of each kept batch, oldest first
    int dropped;
  };
  const Case cases[] = {
      {"count closes batches",
       Limits{.maxNumEntriesPerBatch = 10},
       95,
       8,
       -1,
       {{0, 95}},
       sizes(9, 10, {5}),
       0},
      {"size closes a batch once reached",
       Limits{.maxSizePerBatchBytes = 1024},
       40,
       100,
       -1,
       {{0, 40}},
       sizes(4, 9, {4}),
       0},
      {"an entry over the size closes its batch at once",
       Limits{.maxNumEntriesPerBatch = 10, .maxSizePerBatchBytes = 1024},
       12,
       8,
       3,
       {{0, 12}},
       {4, 8},
       0},
      {"queue keeps the newest batches by number",
       Limits{.maxNumEntriesPerBatch = 10, .maxBatchQueueEntries = 3},
       100,
       8,
       -1,
       {{70, 100}},
       sizes(3, 10),
       7},
      {"queue keeps the newest batches by bytes",
       Limits{.maxNumEntriesPerBatch = 10, .maxBatchQueueCapacityBytes = 3 * (h + tenOf100) + 100},
       100,
       100,
       -1,
       {{70, 100}},
       sizes(3, 10),
       7},
      {"a batch longer than the queue is refused and takes no room",
       Limits{.maxNumEntriesPerBatch = 5,
              .maxSizePerBatchBytes = 1024,
              .maxBatchQueueCapacityBytes = 3 * h + 2 * fiveOf100 + fourOf100 + 10},
       20,
       100,
       15,
       {{5, 15}, {16, 20}},
       {5, 5, 4},
       1},
  };
  for (const Case& c : cases) {
    for (bool held : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (held ? ", pipeline held" : ", pipeline free"));
      testsupport::TempDir library;
      directory_ = library.path();
      collector_ = std::make_shared<ZORMetaMetricsCollector>();
      auto subject = engine(c.limits);
      ASSERT_TRUE(subject);
      {
        std::unique_ptr<QueueHold> hold;
        if (held) hold = std::make_unique<QueueHold>(*subject->pipelineOperationQueue(0));
        for (int i = 0; i < c.entries; ++i) {
          subject->recordMetricEntry(entry(i, i == c.bigAt ? 10000 : c.valueBytes), 0);
        }
        subject->engineOperationQueue().waitUntilAllOperationsAreFinished();
        subject->metricsPipelines().at(0)->batchCreator()->enqueueRunningBatch();
      }
      settle(*subject);

      std::vector<metrics::MetricBatchMessage> batches = batchFiles();
      std::vector<int64_t> expected;
      for (const auto& [first, end] : c.kept) {
        for (int i = first; i < end; ++i) expected.push_back(i);
      }
      std::vector<int64_t> found;
      for (const Record& record : records(batches)) found.push_back(record.timestamp);
      EXPECT_EQ(found, expected);
      std::vector<int> batchSizes;
      for (const auto& batch : batches) batchSizes.push_back(batch.metricentry_size());
      EXPECT_EQ(batchSizes, c.batchSizes);
      EXPECT_EQ(counter(*collector_, ZORMetaMetricsCollector::kDroppedBatches), c.dropped);
    }
  }
}

// Entries of a priority without a pipeline are dropped; the configured pipeline is unaffected.
TEST_F(MetricsBurstTest, PriorityWithoutAPipelineIsDropped) {
  auto subject = engine(Limits{});
  for (int i = 0; i < 100; ++i) subject->recordMetricEntry(entry(i), 5);
  subject->recordMetricEntry(entry(7), 0);
  settle(*subject);
  std::vector<Record> found = records(batchFiles());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].timestamp, 7);
}

// A data point of a kind the wire format does not have is a programming error of the caller: the
// entry is refused on the recording thread with an error, and the engine goes on with the others.
TEST_F(MetricsBurstTest, EntryWithAnUnknownPointKindIsRefusedAndTheRestKept) {
  pipelinetest::LogCapture log;
  auto subject = engine(Limits{});
  subject->recordMetricEntry(entry(1), 0);
  subject->recordMetricEntry(ZORMetricEntry("App", "Burst", 2, {ZORDataPoint("n", "v", 1, 9)}), 0);
  subject->recordMetricEntry(entry(3), 0);
  settle(*subject);
  std::vector<Record> found = records(batchFiles());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].timestamp, 1);
  EXPECT_EQ(found[1].timestamp, 3);
  EXPECT_EQ(log.count("dataPointType is invalid"), 1u);
}
