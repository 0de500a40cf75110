// Recording under load: the direct entry encoder against the generated message classes, the
// closed-batch backlog against the batch queue's own trimming, the size limit's exact boundary,
// the bounded hand-over of recorded entries to the engine, and a burst from four threads read
// back from the batch files.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "metrics/MetricsPipelineFixtures.h"
#include "metrics/MetricsTestSupport.h"
#include "metrics/ZORBatchCreator.h"
#include "metrics/ZORClosedBatchBacklog.h"
#include "metrics/ZORDefaultMetricsFactory.h"
#include "metrics/ZOREncodedMetricBatch.h"
#include "metrics/ZOREncodedMetricEntry.h"
#include "metrics/ZORMetricsEngine.h"
#include "metrics/ZORPersistentBatchQueue.h"
#include "metrics/ZORRecordedEntryQueue.h"
#include "metrics/ZORVolatileBatchQueue.h"
#include "proto/DeviceMetricsMessage.0.2.pb.h"
#include "support/TempDir.h"

using pipelinetest::Config;
using pipelinetest::counter;

namespace {

// The entry as the generated message class encodes it.
std::string referenceBytes(const ZORMetricEntry& entry) {
  // Keeps the text before the first NUL. When there is none, find gives npos and substr returns
  // the whole string, so "P\0x" becomes "P" and "P" stays "P".
  auto cut = [](const std::string& text) { return text.substr(0, text.find('\0')); };
  metrics::MetricEntryMessage message;
  message.set_timestamp(entry.timestampMillis());
  message.set_program(cut(entry.program()));
  message.set_source(cut(entry.source()));
  for (const ZORDataPoint& point : entry.dataPoints()) {
    // A point without a value gets no message at all, not one with the value field unset, so the
    // encoder under test has to leave it out too.
    if (!point.value()) continue;
    metrics::DataPointMessage* added = message.add_datapoint();
    added->set_name(cut(point.name()));
    added->set_value(cut(*point.value()));
    // Keeps the low 32 bits and reads them as signed: (1 << 32) + 7 becomes 7, 1 << 31 becomes
    // -2147483648, and -1 stays -1. Going through uint32_t makes the narrowing explicit.
    added->set_samplesize(static_cast<int32_t>(static_cast<uint32_t>(point.samples())));
    added->set_type(static_cast<metrics::DataPointMessage_DataType>(point.dataPointType()));
  }
  // Fields are written in the order the generated class chooses, whatever order the setters ran
  // in, so comparing with this string also fixes the field order of the direct encoder.
  return message.SerializeAsString();
}

}  // namespace

// Compares the direct encoder byte for byte with referenceBytes over inputs picked for their
// edges: no points, negative and largest timestamps, sample counts beyond 32 bits, embedded NULs,
// a missing value, and texts whose length prefix needs more than one byte.
TEST(MetricEntryEncoderTest, WritesWhatTheGeneratedClassesWrite) {
  using namespace std::string_literals;
  // A varint carries seven bits per byte, so one byte reaches 127 and two reach 16383. 300
  // therefore needs two bytes and 20000 needs three; a text of this size also pushes the enclosing
  // data point past the one-byte length.
  const std::string longText(300, 'x');    // two-byte lengths
  const std::string veryLong(20000, 'y');  // three-byte lengths
  const ZORMetricEntry cases[] = {
      ZORMetricEntry("P", "S", 1000, {}),
      ZORMetricEntry("", "", 0, {ZORDataPoint("", "", 0, COUNTER)}),
      ZORMetricEntry("P", "S", -1, {ZORDataPoint("n", "1", -1, TIMER)}),
      ZORMetricEntry("P", "S", std::numeric_limits<int64_t>::max(),
                     {ZORDataPoint("n", "1", (int64_t{1} << 32) + 7, DISCRETE),
                      ZORDataPoint("m", "2", int64_t{1} << 31, CLICKSTREAM)}),
      ZORMetricEntry("P\0x"s, "S\0"s, 1'700'000'000'123,
                     {ZORDataPoint("n\0y"s, "1\0z"s, 1, TIMER),
                      ZORDataPoint("gone", std::nullopt, 1, CLICKSTREAM)}),
      ZORMetricEntry(longText, "Speech2", 1'700'000'000'123,
                     {ZORDataPoint(longText, longText, 3, DISCRETE),
                      ZORDataPoint("big", veryLong, 1, DISCRETE)}),
  };
  for (const ZORMetricEntry& entry : cases) {
    ZOREncodedMetricEntry encoded(entry);
    // The description is cut to 80 characters so that a failure on the 20000-character value
    // doesn't flood the log.
    EXPECT_EQ(encoded.data(), referenceBytes(entry)) << entry.description().substr(0, 80);
    EXPECT_EQ(encoded.byteSize(), static_cast<int64_t>(referenceBytes(entry).size()));
  }
}

// Checks that entries encoded one at a time and joined by the batch give the same bytes as one
// message built and serialized by the generated classes, including the device fields and metadata
// around them.
TEST(MetricEntryEncoderTest, BatchOfDirectlyEncodedEntriesParsesBackInOrder) {
  ZORMetricBatch batch;
  for (int i = 0; i < 200; ++i) {
    batch.addMetricEntry(
        ZORMetricEntry("P", "S", i, {ZORDataPoint("i", std::to_string(i), 1, COUNTER)}));
  }
  batch.setDeviceSerialNumber("SERIAL");
  batch.setDeviceType("TYPE");
  batch.setDeviceInfoMap(ZORMetricBatch::DeviceInfoMap{{"model", "x"}});

  metrics::MetricBatchMessage reference;
  reference.set_deviceserialnumber("SERIAL");
  reference.set_devicetype("TYPE");
  metrics::KeyValue* pair = reference.add_metadata();
  pair->set_key("model");
  pair->set_value("x");
  int64_t summed = 0;
  for (int i = 0; i < 200; ++i) {
    ZORMetricEntry entry("P", "S", i, {ZORDataPoint("i", std::to_string(i), 1, COUNTER)});
    // Parsing the reference bytes into the repeated field places each entry in the message in loop
    // order; an entry that didn't parse would make the final comparison meaningless, hence the
    // assertion.
    ASSERT_TRUE(reference.add_metricentry()->ParseFromString(referenceBytes(entry)));
    summed += static_cast<int64_t>(referenceBytes(entry).size());
  }
  EXPECT_EQ(ZOREncodedMetricBatch(batch).metricBatchData(), reference.SerializeAsString());
  EXPECT_EQ(batch.encodedMetricEntryCount(), 200u);
  // The batch size is the sum of the entry messages alone. The tag and length that frame each
  // entry inside the batch message, and the device fields, are not counted, so this is smaller
  // than the serialized batch.
  EXPECT_EQ(batch.batchSizeInBytes(), summed);
}

// Adding an entry is all or nothing. The first point of the rejected entry is valid and only the
// second has the unknown kind 9, so an encoder that appended point by point straight into the
// batch would leave a partial entry behind and corrupt what follows.
TEST(MetricEntryEncoderTest, BadKindLeavesTheBatchUnchanged) {
  ZORMetricBatch batch;
  batch.addMetricEntry(ZORMetricEntry("P", "S", 1, {ZORDataPoint("n", "1", 1, COUNTER)}));
  std::string before = batch.encodedMetricEntriesData();
  EXPECT_THROW(
      batch.addMetricEntry(ZORMetricEntry(
          "P", "S", 1, {ZORDataPoint("a", "1", 1, COUNTER), ZORDataPoint("b", "1", 1, 9)})),
      std::invalid_argument);
  EXPECT_EQ(batch.encodedMetricEntriesData(), before);
  EXPECT_EQ(batch.encodedMetricEntryCount(), 1u);
}

namespace {

// A closed batch whose entries take about `entryBytes` bytes; `id` goes into its one entry.
std::unique_ptr<ZORMetricBatch> batchOf(int id, size_t entryBytes) {
  auto batch = std::make_unique<ZORMetricBatch>();
  std::string value = std::to_string(id);
  // Pads with dots, leaving 40 bytes for the rest of the entry: for id 3 and 100 bytes the value
  // is "3" and 59 dots. Sizes of 40 or less get no padding. The target must leave room for the
  // digits of the id, since resize would also cut them off.
  if (entryBytes > 40) value.resize(entryBytes - 40, '.');
  batch->addMetricEntry(ZORMetricEntry("P", "S", 1, {ZORDataPoint("id", value, 1, COUNTER)}));
  batch->setContainsUserMetrics(true);
  return batch;
}

// What a queue holds at the end: each batch's first entry's id, oldest first.
std::vector<std::string> idsIn(ZORBatchQueue& queue) {
  // Reading empties the queue, so a queue can be inspected just once. The dots that batchOf added
  // are cut off again, which turns "3....." back into "3".
  std::vector<std::string> ids;
  while (std::optional<ZORData> data = queue.dequeue()) {
    metrics::MetricBatchMessage message;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so can't be used
    // in a function that returns one.
    EXPECT_TRUE(message.ParseFromString(data->bytes()));
    std::string value = message.metricentry(0).datapoint(0).value();
    ids.push_back(value.substr(0, value.find('.')));
  }
  return ids;
}

}  // namespace

// Batches that wait in the backlog before being written end in the same queue, with the same
// drops counted, as batches written one by one; the backlog just holds fewer of them.
TEST(ClosedBatchBacklogTest, EndsAsTheQueueAloneWouldAndHoldsNoMoreThanItKeeps) {
  // Runs the same batches down two paths: straight into one queue, and through the backlog into a
  // second queue with the same limits. What is left in the queues and the number of dropped
  // batches must agree; the backlog's own count is checked against a bound for each case.
  struct Case {
    const char* name;
    int64_t capacity;
    int64_t maxEntries;
    std::vector<size_t> sizes;  // bytes of each batch's entry, oldest first
    size_t mostWaiting;         // most batches the backlog may hold afterwards
  };
  // The bounds follow from the limits. With 65536 bytes and batches of about 20000, three take
  // about 60000 and a fourth goes past the limit, so up to 4 may wait; with a count limit of 2, no
  // more than 2 of the ten may.
  const std::vector<Case> cases = {
      {"count limit", 1048576, 2, std::vector<size_t>(10, 100), 2},
      {"byte limit", 65536, 1000, std::vector<size_t>(20, 20000), 4},
      {"nothing to drop", 1048576, 1000, std::vector<size_t>(5, 100), 5},
      {"one batch alone fills the queue", 40000, 1000, {100, 100, 39990, 100}, 4},
      {"too long for the queue", 30000, 1000, {100, 40000, 100, 40000, 100}, 5},
      {"allowance keeps near-full batches", 20000, 2, {100, 100, 19000, 19000, 100}, 5},
      {"count of one", 1048576, 1, std::vector<size_t>(6, 100), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config;
    config.maxBatchQueueCapacityBytes = c.capacity;
    config.maxBatchQueueEntries = c.maxEntries;
    auto alone = std::make_shared<ZORMetaMetricsCollector>();
    // Shared by the backlog and the queue behind it, so a batch counts as dropped whichever of the
    // two discards it, and the sum can be compared with the count of the direct queue.
    auto waited = std::make_shared<ZORMetaMetricsCollector>();
    ZORVolatileBatchQueue direct(config.make(), alone);
    ZORVolatileBatchQueue throughBacklog(config.make(), waited);
    ZORClosedBatchBacklog backlog(config.make(), waited);
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      // The batch is built twice from the same id and size, since the backlog takes ownership of
      // the one it is given.
      direct.enqueueMetricBatchData(ZORData(
          ZOREncodedMetricBatch(*batchOf(static_cast<int>(i), c.sizes[i])).metricBatchData()));
      backlog.add(batchOf(static_cast<int>(i), c.sizes[i]));
    }
    // Has to be read before the loop below, which drains the backlog.
    EXPECT_LE(backlog.count(), c.mostWaiting);
    // Oldest first matters: the second queue trims as batches arrive, so another order would make
    // it drop different ones. An empty backlog returns null, which ends the loop.
    while (std::unique_ptr<ZORMetricBatch> batch = backlog.takeOldest()) {
      throughBacklog.enqueueMetricBatchData(
          ZORData(ZOREncodedMetricBatch(*batch).metricBatchData()));
    }
    EXPECT_EQ(backlog.entryBytes(), 0);
    EXPECT_EQ(idsIn(throughBacklog), idsIn(direct));
    EXPECT_EQ(counter(*waited, ZORMetaMetricsCollector::kDroppedBatches),
              counter(*alone, ZORMetaMetricsCollector::kDroppedBatches));
  }
}

namespace {

// An entry whose message is exactly `bytes` long (20 to 146 bytes).
ZORMetricEntry entryOfSize(size_t bytes) {
  // Everything except the value takes 20 bytes here, so 128 bytes means a value of 108 characters.
  // Below 20 the unsigned subtraction would wrap to a huge length. The fixed timestamp matters as
  // well, because its varint length is part of the 20.
  return ZORMetricEntry("P", "S", 1000,
                        {ZORDataPoint("n", std::string(bytes - 20, 'v'), 1, DISCRETE)});
}

}  // namespace

class BatchSizeBoundaryTest : public MetricsClockTest {};

// A batch closes once its entry bytes are at or above the limit, and the entry that gets it there
// stays in it. Eight entries of 128 make 1024 and close; seven of 128 and one of 127 make 1023 and
// stay open; a further 20 bytes make 1043 and close it with nine entries.
TEST_F(BatchSizeBoundaryTest, BatchClosesWhenItsEntriesReachTheSizeLimitExactly) {
  // The cases below rest on exact sizes, so the helper is checked first; if the encoding changed,
  // this would fail here and not as a puzzling batch count.
  ASSERT_EQ(ZOREncodedMetricEntry(entryOfSize(128)).byteSize(), 128);
  ASSERT_EQ(ZOREncodedMetricEntry(entryOfSize(127)).byteSize(), 127);
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
    std::vector<int> closedCounts;  // entries of each closed batch
    size_t stillOpen;
  };
  const std::vector<Case> cases = {
      {"exactly the limit", std::vector<size_t>(8, 128), {8}, 0},
      {"one byte short", {128, 128, 128, 128, 128, 128, 128, 127}, {}, 8},
      {"one byte short, then over", {128, 128, 128, 128, 128, 128, 128, 127, 20}, {9}, 0},
      {"limit twice", std::vector<size_t>(17, 128), {8, 8}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    at(1'000'000);
    Config config;
    config.maxSizePerBatchBytes = 1024;
    auto collector = std::make_shared<ZORMetaMetricsCollector>();
    auto operations = std::make_shared<platform::OperationQueue>("METRICS_NORMAL");
    auto queue = std::make_shared<ZORVolatileBatchQueue>(config.make(), collector);
    auto creator = ZORBatchCreator::create(config.make(), nullptr, queue, operations, collector);
    for (size_t size : c.sizes) creator->addMetricEntry(entryOfSize(size));
    // Closed batches reach the queue through operations, so the queue is complete only after these
    // have finished.
    operations->waitUntilAllOperationsAreFinished();
    std::vector<int> closed;
    while (std::optional<ZORData> data = queue->dequeue()) {
      metrics::MetricBatchMessage message;
      ASSERT_TRUE(message.ParseFromString(data->bytes()));
      closed.push_back(message.metricentry_size());
    }
    EXPECT_EQ(closed, c.closedCounts);
    EXPECT_EQ(creator->runningBatchEntryCount(), c.stillOpen);
  }
}

namespace {

// A pipeline whose creator writes into an in-memory queue, for the engine's entry hand-over.
struct EntrySink {
  // Members are initialised in the order they are declared, and each initialiser uses earlier
  // ones: the queue needs config and collector, the creator needs queue and operations, and the
  // pipelines need the creator. Keep this order when adding members.
  Config config;
  std::shared_ptr<ZORMetaMetricsCollector> collector = std::make_shared<ZORMetaMetricsCollector>();
  std::shared_ptr<platform::OperationQueue> operations =
      std::make_shared<platform::OperationQueue>("METRICS_NORMAL");
  std::shared_ptr<ZORVolatileBatchQueue> queue =
      std::make_shared<ZORVolatileBatchQueue>(config.make(), collector);
  std::shared_ptr<ZORBatchCreator> creator =
      ZORBatchCreator::create(config.make(), nullptr, queue, operations, collector);
  // Only priority 0 has a pipeline; entries recorded with another priority have nowhere to go.
  ZORRecordedEntryQueue::Pipelines pipelines{
      {0, std::make_shared<ZORMetricsPipeline>(creator, nullptr, nullptr)}};

  // Values of the entries in the queue's batches, in order.
  std::vector<std::string> values() {
    // The last entries sit in a batch that is still open, so it is closed first and the operations
    // are awaited before the queue is read. Call this after the engine queue is idle, or entries
    // still on their way to the creator are missed.
    creator->enqueueRunningBatch();
    operations->waitUntilAllOperationsAreFinished();
    std::vector<std::string> result;
    while (std::optional<ZORData> data = queue->dequeue()) {
      metrics::MetricBatchMessage message;
      EXPECT_TRUE(message.ParseFromString(data->bytes()));
      for (const auto& entry : message.metricentry()) result.push_back(entry.datapoint(0).value());
    }
    return result;
  }
};

ZORMetricEntry valued(const std::string& value) {
  return ZORMetricEntry("App", "Burst", 1, {ZORDataPoint("v", value, 1, DISCRETE)});
}

}  // namespace

// With a limit of 4, the fifth add must block its caller until the engine takes the waiting
// entries. The engine queue is held at a gate so that the full list can be observed, then released
// so that the recorder can finish.
TEST(RecordedEntryQueueTest, FullListHoldsTheRecorderUntilTheEngineTakesIt) {
  EntrySink sink;
  auto engineQueue = std::make_shared<platform::OperationQueue>("engine");
  auto entries = std::make_shared<ZORRecordedEntryQueue>(engineQueue, sink.pipelines, 4);
  std::promise<void> release;
  // The gate has to be queued before anything is recorded, or the engine could empty the list
  // early. A shared_future can be copied, which keeps the closure copyable; a plain future would
  // not.
  engineQueue->addOperation([gate = release.get_future().share()] { gate.wait(); });

  std::atomic<bool> done{false};
  std::thread recorder([&] {
    // The sixth entry alone has priority 7, so it must be missing from the result without holding
    // up the others.
    for (int i = 0; i < 6; ++i) entries->add(valued(std::to_string(i)), i == 5 ? 7 : 0);
    done = true;
  });
  while (entries->waitingCount() < 4) std::this_thread::yield();
  // Gives the recorder many chances to run and overshoot; a single look right after the list fills
  // could miss a late fifth entry.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_LE(entries->waitingCount(), 4u);
    std::this_thread::yield();
  }
  EXPECT_FALSE(done) << "the fifth entry went in while four were waiting";
  release.set_value();
  recorder.join();
  // The recorder returns once its entries are in the list, not once they are handled, so the
  // engine queue must be drained before the counts and values are read.
  engineQueue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(entries->waitingCount(), 0u);
  // Priority 7 has no pipeline: dropped; the rest in the order recorded.
  EXPECT_EQ(sink.values(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

// Adds five entries with a limit of 2 from an operation running on the engine queue itself.
// Blocking there would be a deadlock, because the list is emptied by the very queue that would be
// waiting, so add must go past the limit in this case.
TEST(RecordedEntryQueueTest, EngineQueueItselfNeverWaits) {
  EntrySink sink;
  auto engineQueue = std::make_shared<platform::OperationQueue>("engine");
  auto entries = std::make_shared<ZORRecordedEntryQueue>(engineQueue, sink.pipelines, 2);
  engineQueue->addOperation([&] {
    for (int i = 0; i < 5; ++i) entries->add(valued(std::to_string(i)), 0);
  });
  engineQueue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(sink.values(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

// Four threads record through the factory at once, far more entries than may wait for the
// engine; every entry is in the batch files afterwards, once, each thread's in its order.
TEST(BurstRecordingTest, EveryRecordOfAFourThreadBurstIsInTheBatchFiles) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 3000;
  // 12000 records against the limit make sure the list could not simply hold the whole burst, even
  // at half its size.
  static_assert(kThreads * kPerThread > 2 * ZORMetricsEngine::kMaxWaitingEntries);
  testsupport::TempDir library;
  Config config;
  config.maxNumEntriesPerBatch = 700;  // a few dozen batches
  // Large enough that trimming doesn't remove batches, which would look like lost records; the
  // dropped-batch counter at the end confirms it.
  config.maxBatchQueueCapacityBytes = 10485760;
  ZORMetricsEngine::Options options;
  options.libraryDirectory = library.path();
  options.wifiStatus = [] { return 0; };  // nothing is sent
  options.wanStatus = [] { return 0; };
  options.collector = std::make_shared<ZORMetaMetricsCollector>();
  auto factory = std::make_shared<ZORDefaultMetricsFactory>(options);
  factory->setMetricsConfiguration(std::make_shared<const ZORMetricsConfiguration>(
      ZORMetricsConfiguration::defaultNetworkConfiguration(),
      ZORMetricsConfiguration::PipelineConfigurationMap{{0, config.make()}}));
  factory->setDeviceSerialNumber(std::string("SERIAL-1"));

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes t while the threads start.
    // The factory can be captured by reference since all threads are joined before it goes away.
    threads.emplace_back([&factory, t] {
      for (int i = 0; i < kPerThread; ++i) {
        auto event = factory->createMetricEventWithProgram("DedeZIDaz", "Speech2");
        // Thread and index together name each record, for example "2:1500", which lets the reading
        // side detect duplicates, gaps and reordering.
        event->addStringWithName("requestId", std::to_string(t) + ":" + std::to_string(i));
        event->addCounterWithName("success", 1);
        event->addTimerWithName("Total", 12);
        factory->recordMetricEvent(*event);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::shared_ptr<ZORMetricsEngine> engine = factory->metricsEngine();
  // Runs after the join, so that no record can come in behind it; the files are read only once the
  // engine is idle.
  engine->uploadMetrics();
  engine->waitUntilIdle();

  // Read the files themselves, in name order, as the next start would.
  ZORPersistentBatchQueue reloaded(config.make(), std::make_shared<ZORMetaMetricsCollector>(),
                                   library.path());
  std::map<int, int> nextOfThread;
  std::set<std::string> seen;
  int batches = 0;
  while (std::optional<ZORData> data = reloaded.dequeue()) {
    ++batches;
    metrics::MetricBatchMessage message;
    ASSERT_TRUE(message.ParseFromString(data->bytes()));
    EXPECT_EQ(message.deviceserialnumber(), "SERIAL-1");
    EXPECT_LE(message.metricentry_size(), config.maxNumEntriesPerBatch);
    for (const auto& entry : message.metricentry()) {
      std::string id;
      for (const auto& point : entry.datapoint()) {
        if (point.name() == "requestId") id = point.value();
      }
      ASSERT_TRUE(seen.insert(id).second) << "twice: " << id;
      int thread = std::stoi(id.substr(0, id.find(':')));
      int index = std::stoi(id.substr(id.find(':') + 1));
      // A thread not seen before starts at 0, since operator[] creates a zero. Setting the next
      // value from the index found, and not by counting up, makes one gap give one failure and not
      // a failure for each later record.
      EXPECT_EQ(index, nextOfThread[thread]) << "out of order in thread " << thread;
      nextOfThread[thread] = index + 1;
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
  // Integer division rounds down to 17. At 700 entries each, 17 batches hold 11900, so 12000
  // records really need at least 18; the bound is a loose check that the entry limit took effect.
  EXPECT_GE(batches, kThreads * kPerThread / 700);
  EXPECT_EQ(counter(*options.collector, ZORMetaMetricsCollector::kDroppedBatches), 0);
}
