/*
 * Tests the events, session timer and screen timers of ZubMetricsManager without batching or
 * sending anything. The fixture hands the manager a factory that moves each recorded event's
 * contents into a list and merely counts upload requests. The tests drive the manager's start,
 * pause and stop calls and then read that list. Set-up runs in the fixture's constructor, so each
 * fixture test begins with an engine and an empty list. The last two tests use process-wide state,
 * a static switch and an environment variable, and reset it before they end.
 */
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/metrics/ZubMetricsManager.h"
#include "metrics/ZORMetaMetricsCollector.h"
#include "support/TempDir.h"

namespace {

// What is left of one recorded event. It owns its data points, so it can be read after the manager
// has let go of the event.
struct Recorded {
  std::string program;
  std::string source;
  int priority = 0;
  std::vector<ZORDataPoint> dataPoints;

  // Returns the first point with the name, or null. The pointer leads into dataPoints and holds
  // only while that vector is unchanged.
  const ZORDataPoint* point(const std::string& name) const {
    for (const auto& p : dataPoints) {
      if (p.name() == name) return &p;
    }
    return nullptr;
  }
};

// A factory that keeps what is recorded in place of batching it.
class RecordingFactory : public ZORDefaultMetricsFactory {
 public:
  using ZORDefaultMetricsFactory::recordMetricEvent;
  using ZORDefaultMetricsFactory::ZORDefaultMetricsFactory;
  // The braces evaluate left to right, and dataPointsAndClear empties the event, so its points end
  // up here alone. The using-declaration above keeps the base class's other recordMetricEvent
  // forms visible, which this override would otherwise hide.
  void recordMetricEvent(ZORMetricEvent& event, int priority, int64_t) override {
    std::lock_guard lock(mutex);
    recorded.push_back({event.program(), event.source(), priority, event.dataPointsAndClear()});
  }
  void uploadMetrics() override { ++uploads; }

  std::mutex mutex;
  std::vector<Recorded> recorded;
  int uploads = 0;
};

class ManagerTest : public testing::Test {
 protected:
  // The order matters: the factory takes the options, the manager takes the factory, and setUp
  // comes last because it builds the engine that the tests look at.
  ManagerTest() {
    ZORMetricsEngine::Options options;
    options.libraryDirectory = directory_.path();
    options.collector = std::make_shared<ZORMetaMetricsCollector>();
    factory_ = std::make_shared<RecordingFactory>(options);
    manager_ = std::make_shared<ZubMetricsManager>(factory_);
    manager_->setUp("11111111-2222-3333-4444-555555555555");
  }

  // Declared first and so destroyed last, after the factory and manager that were given its path.
  testsupport::TempDir directory_;
  std::shared_ptr<RecordingFactory> factory_;
  std::shared_ptr<ZubMetricsManager> manager_;
  int controller_ = 0;  // its address is a screen's identity
};

TEST_F(ManagerTest, SetUpBuildsTheEngineFromTheApplicationPipelines) {
  ASSERT_TRUE(factory_->hasMetricsEngine());
  auto engine = factory_->metricsEngine();
  EXPECT_EQ(engine->deviceUtil()->deviceSerialNumber(), "11111111-2222-3333-4444-555555555555");
  EXPECT_EQ(engine->deviceUtil()->deviceType(), "QX7TRM2PLW8NVB");
  const auto& pipelines = factory_->metricsConfiguration()->pipelineConfigurationMap();
  // The pipelines are keyed by priority, 0 for normal and 1 for high. The size is asserted first
  // because at() throws on a missing key.
  ASSERT_EQ(pipelines.size(), 2u);
  EXPECT_EQ(pipelines.at(0)->maxBatchQueueEntries(), 10000);
  EXPECT_EQ(pipelines.at(1)->maxBatchQueueEntries(), 10000);
  EXPECT_EQ(pipelines.at(1)->batchQueueDirectory(), "METRICS_HIGH");
  EXPECT_EQ(pipelines.at(1)->batchTransmitterType(), 0);
  EXPECT_FALSE(manager_->fullModel().empty());
}

TEST_F(ManagerTest, NewEventsCarryTheFiveStrings) {
  auto event = manager_->metricEventWithSource("ZubQuery");
  EXPECT_EQ(event->program(), "DedeZIDaz");
  EXPECT_EQ(event->source(), "ZubQuery");
  EXPECT_EQ(event->metricEventType(), 0);
  std::map<std::string, std::string> strings;
  // Points with the same name would collapse into one entry, so a size of 5 also shows that the
  // names differ.
  for (const auto& point : event->dataPoints()) strings[point.name()] = point.value().value_or("");
  ASSERT_EQ(strings.size(), 5u);
  EXPECT_EQ(strings["appVersion"], ZubMetricsManager::bundleVersion());
  EXPECT_EQ(strings["osVersion"], strings["osUserVersion"]);
  EXPECT_EQ(strings["hardware"], manager_->fullModel());
  // The value depends on the machine, so only its presence is checked. count is used because
  // operator[] would insert a missing key.
  EXPECT_TRUE(strings.count("locale"));
  EXPECT_EQ(manager_->metricEventForClass("ZubAppDelegate")->source(), "ZubAppDelegate");
}

TEST_F(ManagerTest, SessionIsRecordedOnceAndEveryStopUploads) {
  // Stopping with no session running records nothing, but still asks for an upload.
  manager_->stopSessionTimer();
  EXPECT_TRUE(factory_->recorded.empty());
  EXPECT_EQ(factory_->uploads, 1);
  manager_->startSessionTimer();
  // A second start during a running session adds neither an event nor a sample: the single stop
  // below yields one event with one sample.
  manager_->startSessionTimer();
  manager_->stopSessionTimer();
  ASSERT_EQ(factory_->recorded.size(), 1u);
  const auto* timer = factory_->recorded[0].point("SessionTimer");
  ASSERT_TRUE(timer);
  EXPECT_EQ(timer->samples(), 1);
  EXPECT_EQ(factory_->recorded[0].source, "ZubApplication");
  EXPECT_EQ(factory_->recorded[0].priority, 0);
  EXPECT_EQ(factory_->uploads, 2);
  // Stopping also drops the manager's session event, so a finished session is not held on to.
  EXPECT_FALSE(manager_->sessionMetricEvent());
}

TEST_F(ManagerTest, ScreenTimingCountsPausesAndResumes) {
  // Stopping or pausing a screen that was never started is harmless and records nothing.
  manager_->stopTimingViewController(&controller_);
  manager_->pauseTimingViewController(&controller_);
  EXPECT_TRUE(factory_->recorded.empty());

  manager_->startTimingViewController(&controller_, "ZubHelpViewController");
  manager_->pauseTimingViewController(&controller_);
  // Starting a paused screen resumes it. The pause closed the first Active sample and the stop
  // closes the second, giving 2 samples with one pause and one resume in a single event.
  manager_->startTimingViewController(&controller_, "ZubHelpViewController");
  manager_->stopTimingViewController(&controller_);
  ASSERT_EQ(factory_->recorded.size(), 1u);
  const Recorded& screen = factory_->recorded[0];
  EXPECT_EQ(screen.source, "ZubHelpViewController");
  ASSERT_TRUE(screen.point("Active"));
  EXPECT_EQ(screen.point("Active")->samples(), 2);
  ASSERT_TRUE(screen.point("pause") && screen.point("resume"));
  EXPECT_EQ(screen.point("pause")->value(), "1");
  EXPECT_EQ(screen.point("resume")->value(), "1");
  EXPECT_EQ(manager_->viewControllerEventCount(), 0u);

  // The stop removed the entry for this address, so the same screen starts afresh and its new
  // event has no resume.
  manager_->startTimingViewController(&controller_, "ZubHelpViewController");
  manager_->stopTimingViewController(&controller_);
  ASSERT_EQ(factory_->recorded.size(), 2u);
  EXPECT_FALSE(factory_->recorded[1].point("resume"));
}

TEST(ManagerSwitchTest, UnderTestTheSharedManagerIsAbsent) {
  ZubMetricsManager::setInUnitTest(true);
  EXPECT_FALSE(ZubMetricsManager::sharedInstance());
  // The switch is static and would otherwise stay on for tests that run later in the same process.
  ZubMetricsManager::setInUnitTest(false);
}

TEST(ManagerSettingTest, DeviceTypeComesFromTheSetting) {
  const char* saved = std::getenv("ZUB_DEVICE_TYPE");
  // Copied before the environment changes, because setenv and unsetenv may invalidate the pointer
  // from getenv. Afterwards the pointer serves only as a flag that tells an unset variable from an
  // empty one.
  std::string previous = saved ? saved : "";
  unsetenv("ZUB_DEVICE_TYPE");
  EXPECT_EQ(ZubMetricsManager::deviceType(), "QX7TRM2PLW8NVB");
  // The last argument makes setenv overwrite. The setting is read on each call, so the new value
  // shows without any reset.
  setenv("ZUB_DEVICE_TYPE", "ABC", 1);
  EXPECT_EQ(ZubMetricsManager::deviceType(), "ABC");
  if (saved) {
    setenv("ZUB_DEVICE_TYPE", previous.c_str(), 1);
  } else {
    unsetenv("ZUB_DEVICE_TYPE");
  }
}

}  // namespace
