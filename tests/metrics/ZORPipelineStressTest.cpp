/*
 * Puts one pipeline under load from several threads and then adds up what happened to its batches.
 * run() starts the threads, stops the uploader, sender and clock once the recorders are done,
 * closes the remaining batch and empties the queue. One test gives the queue room and expects
 * every entry in order; the other makes it trim and expire, and expects the counters to balance.
 */
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metrics/MetricsPipelineFixtures.h"
#include "metrics/MetricsTestSupport.h"
#include "metrics/ZORBatchCreator.h"
#include "metrics/ZORBatchPurger.h"
#include "metrics/ZORPersistentBatchQueue.h"
#include "platform/Preferences.h"
#include "proto/DeviceMetricsMessage.0.2.pb.h"
#include "support/TempDir.h"

using pipelinetest::Config;
using pipelinetest::counter;

namespace {

constexpr int kThreads = 4;
constexpr int kEntriesPerThread = 300;

// One pipeline (persistent queue, creator with its timer, purger) worked from several threads at
// once: recorders, an uploader closing batches, a sender taking batches off the head, and time
// moving on so the closing timer fires and purges run.
class PipelineStressTest : public MetricsClockTest {
 protected:
  // Batches in sent left the queue before those in left, so reading sent first keeps the queue's
  // order.
  struct Outcome {
    std::vector<metrics::MetricBatchMessage> sent;
    std::vector<metrics::MetricBatchMessage> left;
  };

  Outcome run(const Config& config, double secondsPerStep) {
    auto queue =
        std::make_shared<ZORPersistentBatchQueue>(config.make(), collector_, library_.path());
    auto creator = ZORBatchCreator::create(config.make(), device_, queue, operations_, collector_);
    // Not called again, but the variable keeps the purger alive while the clock moves.
    auto purger = ZORBatchPurger::create(config.make(), queue, operations_, collector_);

    std::atomic<bool> recording{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEntriesPerThread; ++i) {
          std::string value = std::to_string(t) + ":" + std::to_string(i);
          creator->addMetricEntry(
              ZORMetricEntry("App", "Stress", 1, {ZORDataPoint("n", value, 1, DISCRETE)}));
        }
      });
    }
    Outcome outcome;
    std::thread uploader([&] {
      while (recording) {
        creator->enqueueRunningBatch();
        std::this_thread::yield();
      }
    });
    std::thread sender([&] {
      while (recording) {
        if (queue->peek()) {
          // Trimming or a purge can take the batch away between peek and dequeue, so dequeue may
          // come back empty and has to be checked too.
          if (std::optional<ZORData> data = queue->dequeue()) {
            metrics::MetricBatchMessage message;
            EXPECT_TRUE(message.ParseFromString(data->bytes()));
            outcome.sent.push_back(message);
          }
        }
        std::this_thread::yield();
      }
    });
    std::thread clock([&] {
      while (recording) {
        clock_->advance(secondsPerStep);
        std::this_thread::yield();
      }
    });
    for (int t = 0; t < kThreads; ++t) threads[t].join();
    recording = false;
    uploader.join();
    sender.join();
    clock.join();
    // The order matters: close the batch that is still open, let pending operations finish, and
    // only then drain the queue, or late batches would be missing from left.
    creator->enqueueRunningBatch();
    operations_->waitUntilAllOperationsAreFinished();
    while (std::optional<ZORData> data = queue->dequeue()) {
      metrics::MetricBatchMessage message;
      EXPECT_TRUE(message.ParseFromString(data->bytes()));
      outcome.left.push_back(message);
    }
    EXPECT_EQ(queue->totalBytes(), 0);
    return outcome;
  }

  testsupport::TempDir library_;
  std::shared_ptr<ZORDeviceUtil> device_ = std::make_shared<ZORDeviceUtil>(
      std::make_shared<platform::Preferences>(library_ / "prefs.json"),
      ZORDeviceUtil::SystemFacts{});
  std::shared_ptr<ZORMetaMetricsCollector> collector_ = std::make_shared<ZORMetaMetricsCollector>();
  std::shared_ptr<platform::OperationQueue> operations_ =
      std::make_shared<platform::OperationQueue>("METRICS_NORMAL");
};

}  // namespace

TEST_F(PipelineStressTest, WithRoomForEverythingNoEntryIsLostOrReordered) {
  Config config;
  config.maxNumEntriesPerBatch = 7;
  config.maxBatchOpenTimeMillis = 500;
  config.checkBatchOpenTimeMillis = 100;
  // At 50 ms a step, the check time of 100 ms passes every 2 steps and the open time of 500 ms
  // after 10, so the timer can close batches as well as the limit of 7 entries.
  Outcome outcome = run(config, 0.05);

  std::map<int, int> nextOfThread;
  size_t entries = 0;
  for (const auto* list : {&outcome.sent, &outcome.left}) {
    for (const metrics::MetricBatchMessage& batch : *list) {
      for (const metrics::MetricEntryMessage& entry : batch.metricentry()) {
        const std::string& value = entry.datapoint(0).value();
        int thread = std::stoi(value.substr(0, value.find(':')));
        int index = std::stoi(value.substr(value.find(':') + 1));
        EXPECT_EQ(index, nextOfThread[thread]) << value;  // each thread's entries in order
        // Continues from the index just seen, so one gap gives one failure: after 0, 1, 3 the next
        // expected is 4.
        nextOfThread[thread] = index + 1;
        ++entries;
      }
    }
  }
  EXPECT_EQ(entries, static_cast<size_t>(kThreads * kEntriesPerThread));
  EXPECT_EQ(counter(*collector_, "BATCH_COUNT"), kThreads * kEntriesPerThread);
  EXPECT_EQ(counter(*collector_, "droppedBatches"), 0);
}

TEST_F(PipelineStressTest, UnderTrimmingAndExpiryEveryBatchIsAccountedFor) {
  Config config;
  config.maxNumEntriesPerBatch = 5;
  // 1200 entries at 5 a batch make at least 240 batches, far more than the 8 the queue may hold.
  config.maxBatchQueueEntries = 8;
  config.maxBatchOpenTimeMillis = 500;
  config.checkBatchOpenTimeMillis = 100;
  config.expiryTimeMillis = 86400000;
  config.purgePeriodMillis = 3600000;
  // The expiry of one day is 48 steps, and a purge is due every 2.
  Outcome outcome = run(config, 1800);  // half an hour a step: purges run, batches expire

  double enqueued = counter(*collector_, "BATCH_ENQUEUED");
  double dropped = counter(*collector_, "droppedBatches");
  double expired = counter(*collector_, "expiredBatches");
  EXPECT_EQ(counter(*collector_, "BATCH_COUNT"), kThreads * kEntriesPerThread);
  // Every batch that entered the queue was sent, left over, trimmed or expired; one counted twice
  // or not at all would break the sum.
  EXPECT_EQ(enqueued, outcome.sent.size() + outcome.left.size() + dropped + expired);
  EXPECT_LE(outcome.left.size(), 8u);
}
