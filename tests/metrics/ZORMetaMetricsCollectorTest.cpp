/*
 * Checks that the collector hands its one metric event to a recorder once per period, driven by a
 * timer on the main run loop. Tests add counters to the event, run the loop for a number of
 * seconds and look at what the fake recorder received. An event without data is skipped, so a test
 * must add a counter before each recording it expects. The last test checks in a child process
 * that the shared collector is still usable late in exit.
 */
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metrics/MetricsTestSupport.h"
#include "metrics/ZORMetaMetricsCollector.h"
#include "platform/RunLoop.h"

namespace {

// Records what the factory would: the event's names and its data points, taken and cleared.
class FakeRecorder : public ZORMetricEventRecorder {
 public:
  struct Recording {
    std::string program;
    std::string source;
    std::vector<ZORDataPoint> points;
  };
  void recordMetricEvent(ZORMetricEvent& event) override {
    std::lock_guard lock(mutex_);
    // Taking the points also empties the event. If they stayed, the collector would find data
    // again at the next period and record the same counts twice.
    recordings_.push_back({event.program(), event.source(), event.dataPointsAndClear()});
  }
  std::vector<Recording> recordings() {
    std::lock_guard lock(mutex_);
    return recordings_;
  }

 private:
  std::mutex mutex_;
  std::vector<Recording> recordings_;
};

class MetaMetricsCollectorTest : public MetricsClockTest {
 protected:
  // The fixture keeps its own reference, so the recordings can still be read after a collector is
  // gone.
  std::shared_ptr<FakeRecorder> recorder_ = std::make_shared<FakeRecorder>();
};

}  // namespace

TEST_F(MetaMetricsCollectorTest, RecordsItsEventEveryPeriodWhileItHoldsData) {
  auto collector = std::make_shared<ZORMetaMetricsCollector>(recorder_);
  collector->setRecordPeriodSeconds(300);
  auto& loop = platform::RunLoop::main();
  collector->metricEvent()->addCounterWithName("droppedBatches", 1);
  loop.runFor(299);
  EXPECT_TRUE(recorder_->recordings().empty());
  // 299 + 1 reaches the period of 300 seconds exactly, which shows that the timer fires at its
  // period and not before.
  loop.runFor(1);
  auto recordings = recorder_->recordings();
  ASSERT_EQ(recordings.size(), 1u);
  EXPECT_EQ(recordings[0].program, "MetricsService");
  EXPECT_EQ(recordings[0].source, "RecordMetric");
  EXPECT_THAT(recordings[0].points,
              testing::ElementsAre(ZORDataPoint("droppedBatches", "1", 1, COUNTER)));
  EXPECT_TRUE(collector->metricEvent()->dataPoints().empty());

  loop.runFor(300);  // nothing new: nothing recorded
  EXPECT_EQ(recorder_->recordings().size(), 1u);
  collector->metricEvent()->addCounterWithName("expiredBatches", 2);
  loop.runFor(300);
  EXPECT_EQ(recorder_->recordings().size(), 2u);
}

TEST_F(MetaMetricsCollectorTest, NewPeriodReplacesTheTimer) {
  auto collector = std::make_shared<ZORMetaMetricsCollector>(recorder_);
  collector->setRecordPeriodSeconds(300);
  collector->setRecordPeriodSeconds(10);
  auto& loop = platform::RunLoop::main();
  for (int i = 0; i < 3; ++i) {
    // Each round needs fresh data, because the previous recording emptied the event.
    collector->metricEvent()->addCounterWithName("x", 1);
    loop.runFor(10);
  }
  EXPECT_EQ(recorder_->recordings().size(), 3u);
  collector->setRecordPeriodSeconds(0);  // stops it
  collector->metricEvent()->addCounterWithName("x", 1);
  // 600 seconds would cover two periods of the first timer. With a counter waiting in the event, a
  // timer left running would show up as a fourth recording.
  loop.runFor(600);
  EXPECT_EQ(recorder_->recordings().size(), 3u);
}

TEST_F(MetaMetricsCollectorTest, WithoutARecorderOrAfterTheCollectorIsGoneNothingHappens) {
  auto collector = std::make_shared<ZORMetaMetricsCollector>();
  collector->setRecordPeriodSeconds(1);
  collector->metricEvent()->addCounterWithName("x", 1);
  platform::RunLoop::main().runFor(2);
  EXPECT_EQ(collector->metricEvent()->dataPoints().size(), 1u);  // kept for a later recorder
  collector->setMetricsRecorder(recorder_);
  // The timer must not own the collector: a strong reference held by it would keep the collector
  // alive past the reset, and the weak pointer would not expire.
  std::weak_ptr<ZORMetaMetricsCollector> weak = collector;
  collector.reset();
  EXPECT_TRUE(weak.expired());
  platform::RunLoop::main().runFor(5);
  EXPECT_TRUE(recorder_->recordings().empty());
}

TEST_F(MetaMetricsCollectorTest, EventIsOneSharedConcurrentEvent) {
  auto collector = std::make_shared<ZORMetaMetricsCollector>(recorder_);
  auto event = collector->metricEvent();
  EXPECT_EQ(event->program(), "MetricsService");
  EXPECT_EQ(event->source(), "RecordMetric");
  EXPECT_EQ(event->metricEventType(), 0);
  // Callers get the same object each time, so counters added in different places gather in one
  // event.
  EXPECT_EQ(collector->metricEvent(), event);
}

namespace {

// Work still running on a background queue while the process leaves (an upload counting its
// outcome) finds the shared collector: exit's teardown of the statics made after it began (here
// an exit handler, which runs after them) does not take it away.
void countFromAnExitHandler() {
  // Exit runs handlers and static destructors in reverse order of registration. This one is
  // registered before the collector is first made, so it runs after the destructors of statics
  // built later.
  std::atexit([] { ZORMetaMetricsCollector::sharedInstance()->metricEvent(); });
  ZORMetaMetricsCollector::sharedInstance();
  std::exit(0);
}

TEST(MetaMetricsCollectorSharedTest, TheSharedCollectorOutlivesTheStaticsAtExit) {
  // This style runs the test binary afresh for the child, so no earlier test there can have made
  // the shared collector before the handler is registered.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(countFromAnExitHandler(), testing::ExitedWithCode(0), "");
}

}  // namespace
