/*
 * Checks how a collector turns the timers, flags and metadata of a request into two metric events.
 * The fixture resets the collector's static state and installs a fake factory and a virtual clock;
 * a test then drives a collector, moves the clock by hand, publishes, and reads what the factory
 * recorded. The first event carries counters, timers and strings; the second leaves out the
 * strings and has the library version in its source name. Other tests cover the mode, which
 * decides whether a collector is made and whether the library gets configured.
 */
#include "speech/KFMetricsCollector.h"

#include <map>

#include <gtest/gtest.h>

#include "metrics/ZORConcurrentMetricEvent.h"
#include "metrics/ZORDefaultMetricEvent.h"
#include "metrics/ZORMetricsConfiguration.h"
#include "metrics/ZORPipelineConfiguration.h"
#include "platform/Clock.h"
#include "speech/LibraryEventsMetricsFactory.h"

namespace {

// Records what the collector hands the metrics library.
class FakeMetricsFactory : public speechtest::LibraryEventsMetricsFactory {
 public:
  struct Recorded {
    std::string program;
    std::string source;
    int priority;
    std::vector<ZORDataPoint> points;
    bool concurrent;
  };

  void recordMetricEvent(const std::shared_ptr<ZORMetricEvent>& event, int priority) override {
    // The cast gives null for an event of another class, which is how the tests tell the
    // concurrent event from the plain one.
    bool concurrent = std::dynamic_pointer_cast<ZORConcurrentMetricEvent>(event) != nullptr;
    // Reading the points also empties the event, so they are taken once and kept here.
    recorded.push_back(
        {event->program(), event->source(), priority, event->dataPointsAndClear(), concurrent});
  }
  void setMetricsConfiguration(std::shared_ptr<const ZORMetricsConfiguration> c) override {
    configuration = std::move(c);
  }
  void setDeviceType(const std::string& type) override { deviceType = type; }
  void setDeviceSerialNumber(const std::string& serial) override { serialNumber = serial; }

  std::vector<Recorded> recorded;
  // Stays null until the collector configures the library, so a test can tell that it was left
  // alone.
  std::shared_ptr<const ZORMetricsConfiguration> configuration;
  // No value means the setter was not called, which an empty string could not show.
  std::optional<std::string> deviceType;
  std::optional<std::string> serialNumber;
};

// The data points of one recorded event, by kind and name, as value text and samples.
std::map<std::pair<int, std::string>, std::pair<std::string, int64_t>> byName(
    const std::vector<ZORDataPoint>& points) {
  std::map<std::pair<int, std::string>, std::pair<std::string, int64_t>> result;
  for (const ZORDataPoint& p : points) {
    // A second point of the same kind and name would overwrite the first, so a test that cares
    // about duplicates must also check the size of the original vector.
    result[{p.dataPointType(), p.name()}] = {p.value().value_or("(none)"), p.samples()};
  }
  return result;
}

class KFMetricsCollectorTest : public testing::Test {
 protected:
  void SetUp() override {
    // The mode and the first-use setup are static and would otherwise carry over from one test to
    // the next.
    KFMetricsCollector::resetForTesting();
    factory_ = std::make_shared<FakeMetricsFactory>();
    KFMetricsFactory::setShared(factory_);
    clock_ = std::make_shared<platform::VirtualClock>();
    // Timers read this clock, so advancing it by 0.25 gives exactly 250 ms however slowly the test
    // runs.
    platform::Clock::setCurrent(clock_);
  }
  void TearDown() override {
    KFMetricsFactory::setShared(nullptr);
    platform::Clock::setCurrent(nullptr);
    KFMetricsCollector::resetForTesting();
    // Done here and not in the test that sets it, so it happens even when that test stops early.
    unsetenv("ZUB_SPEECH_DEVICE_TYPE");
  }

  std::shared_ptr<FakeMetricsFactory> factory_;
  std::shared_ptr<platform::VirtualClock> clock_;
};

TEST_F(KFMetricsCollectorTest, CancelledWhileListening) {
  auto collector = KFMetricsCollector::create();
  ASSERT_NE(collector, nullptr);
  EXPECT_EQ(collector->deviceId(), "Anonymous");
  collector->addMetadataWithKey("Locale", "en_US");
  // A missing value is not dropped: it is published as Unknown.
  collector->addMetadataWithKey("Carrier", std::nullopt);
  // Both timers span the same 0.25 s, but one is stopped and reported while the other is cancelled
  // and must leave no point in either event.
  collector->startTimerWithName("TotalRequestTime");
  collector->startTimerWithName("EndpointToResponseTime");
  clock_->advance(0.25);
  collector->requestCancelled();
  collector->stopTimerWithName("TotalRequestTime");
  collector->cancelTimerWithName("EndpointToResponseTime");
  collector->publish();

  ASSERT_EQ(factory_->recorded.size(), 2u);
  const auto& request = factory_->recorded[0];
  EXPECT_EQ(request.program, "KelpfieldiOS");
  EXPECT_EQ(request.source, "KFSpeechClient");
  EXPECT_EQ(request.priority, 1);
  EXPECT_TRUE(request.concurrent);
  auto points = byName(request.points);
  using Point = std::pair<std::string, int64_t>;
  EXPECT_EQ((points[{COUNTER, "RequestCancelled"}]), (Point{"1", 1}));
  // Flags that were not raised are still sent, as 0 with one sample.
  for (const char* name : {"RequestFailed", "ConnectionFailed", "RequestReturnedWithError",
                           "AutomaticEndpointingUsed"}) {
    EXPECT_EQ((points[{COUNTER, name}]), (Point{"0", 1})) << name;
  }
  EXPECT_EQ((points[{TIMER, "TotalRequestTime"}]), (Point{"250", 1}));
  EXPECT_EQ((points[{DISCRETE, "Locale"}]), (Point{"en_US", 1}));
  EXPECT_EQ((points[{DISCRETE, "Carrier"}]), (Point{"Unknown", 1}));
  // Uses count because the map's index operator would insert the missing key.
  EXPECT_EQ(points.count({TIMER, "EndpointToResponseTime"}), 0u);
  // Five counters, one timer and two strings; the cancelled timer would make it nine.
  EXPECT_EQ(request.points.size(), 8u);

  const auto& client = factory_->recorded[1];
  EXPECT_EQ(client.source, "KFSpeechClient_1.3");
  EXPECT_EQ(client.priority, 1);
  EXPECT_FALSE(client.concurrent);
  auto clientPoints = byName(client.points);
  EXPECT_EQ(client.points.size(), 6u);  // five counters and one timer, no strings
  EXPECT_EQ((clientPoints[{COUNTER, "RequestCancelled"}]), (Point{"1", 1}));
  EXPECT_EQ((clientPoints[{TIMER, "TotalRequestTime"}]), (Point{"250", 1}));
  EXPECT_EQ(clientPoints.count({TIMER, "EndpointToResponseTime"}), 0u);
}

// A failed connection and a returned error both raise RequestFailed beside their own counter, and
// each leaves the other's counter at 0.
TEST_F(KFMetricsCollectorTest, FailureFlagsByKind) {
  auto connection = KFMetricsCollector::create("dev");
  connection->requestConnectionFailed();
  connection->publish();
  auto points = byName(factory_->recorded[0].points);
  EXPECT_EQ((points[{COUNTER, "RequestFailed"}].first), "1");
  EXPECT_EQ((points[{COUNTER, "ConnectionFailed"}].first), "1");
  EXPECT_EQ((points[{COUNTER, "RequestReturnedWithError"}].first), "0");

  // Emptied so that index 0 is the first event of the next collector.
  factory_->recorded.clear();
  auto other = KFMetricsCollector::create("dev");
  other->requestReturnedError();
  other->requestAutomaticallyEndpointed();
  other->publish();
  points = byName(factory_->recorded[0].points);
  EXPECT_EQ((points[{COUNTER, "RequestFailed"}].first), "1");
  EXPECT_EQ((points[{COUNTER, "ConnectionFailed"}].first), "0");
  EXPECT_EQ((points[{COUNTER, "RequestReturnedWithError"}].first), "1");
  EXPECT_EQ((points[{COUNTER, "AutomaticEndpointingUsed"}].first), "1");
}

TEST_F(KFMetricsCollectorTest, PublishesOnceAndIgnoresLaterCalls) {
  auto collector = KFMetricsCollector::create("dev");
  collector->publish();
  ASSERT_EQ(factory_->recorded.size(), 2u);
  // Publishing closes the collector: timers, flags, metadata and a second publish after it are
  // accepted but send nothing.
  collector->startTimerWithName("ConnectionTime");
  collector->requestCancelled();
  collector->addMetadataWithKey("k", "v");
  collector->publish();
  EXPECT_EQ(factory_->recorded.size(), 2u);
}

TEST_F(KFMetricsCollectorTest, TimerThatRanTwiceKeepsItsTotalWithOneSample) {
  auto collector = KFMetricsCollector::create("dev");
  collector->startTimerWithName("ConnectionTime");
  clock_->advance(0.1);
  collector->stopTimerWithName("ConnectionTime");
  collector->startTimerWithName("ConnectionTime");
  clock_->advance(0.3);
  collector->stopTimerWithName("ConnectionTime");
  collector->publish();
  using Point = std::pair<std::string, int64_t>;
  // The runs of 0.1 s and 0.3 s add up to 400 ms. The first event counts both runs as samples,
  // while the second gives the same total as one sample.
  EXPECT_EQ((byName(factory_->recorded[0].points)[{TIMER, "ConnectionTime"}]), (Point{"400", 2}));
  EXPECT_EQ((byName(factory_->recorded[1].points)[{TIMER, "ConnectionTime"}]), (Point{"400", 1}));
}

TEST_F(KFMetricsCollectorTest, ModeZeroMakesNoCollector) {
  KFMetricsCollector::configure(0);
  // Mode 0 turns metrics off by returning null, so callers must cope with having no collector.
  EXPECT_EQ(KFMetricsCollector::create(), nullptr);
  KFMetricsCollector::configure(1);
  // An explicit missing identifier gives no collector, whereas leaving the argument out falls back
  // to Anonymous.
  EXPECT_EQ(KFMetricsCollector::create(std::nullopt), nullptr);
  EXPECT_NE(KFMetricsCollector::create(), nullptr);
  EXPECT_EQ(factory_->configuration, nullptr);  // mode 1 leaves the library as it is
  EXPECT_FALSE(factory_->deviceType);
}

TEST_F(KFMetricsCollectorTest, ModeTwoConfiguresTheLibrary) {
  KFMetricsCollector::configure(2);
  // The library gets a usable configuration: the collector's events (priority 1) go to a
  // pipeline that sends them urgently, beside the normal one, and every limit is in bounds.
  ASSERT_NE(factory_->configuration, nullptr);
  // The map is keyed by event priority, so key 1 must match the priority that publish passes with
  // both events.
  const auto& pipelines = factory_->configuration->pipelineConfigurationMap();
  ASSERT_EQ(pipelines.size(), 2u);
  ASSERT_EQ(pipelines.count(1), 1u);
  EXPECT_EQ(pipelines.at(1)->batchTransmitterType(), ZORBatchTransmitterTypeUrgent);
  EXPECT_EQ(pipelines.at(1)->batchQueueDirectory(), "METRICS_HIGH");
  EXPECT_EQ(pipelines.at(0)->batchQueueDirectory(), "METRICS_NORMAL");
  for (const auto& [priority, pipeline] : pipelines) {
    EXPECT_NO_THROW(pipeline->assertReasonableConfiguration()) << priority;
  }
  // With the environment variable unset, a built-in device type is used.
  EXPECT_EQ(factory_->deviceType, "ZD4KMW7QRT3VXN");
  auto collector = KFMetricsCollector::create("install-7");
  // In this mode the identifier given to create is also handed to the library as its serial
  // number.
  EXPECT_EQ(factory_->serialNumber, "install-7");
  // A missing identifier is ignored and the old one stays; a real one is passed on to the library.
  collector->setDeviceId(std::nullopt);
  EXPECT_EQ(collector->deviceId(), "install-7");
  collector->setDeviceId("install-8");
  EXPECT_EQ(factory_->serialNumber, "install-8");
}

TEST_F(KFMetricsCollectorTest, DeviceTypeComesFromTheSetting) {
  setenv("ZUB_SPEECH_DEVICE_TYPE", "TESTTYPE", 1);
  KFMetricsCollector::configure(2);
  EXPECT_EQ(factory_->deviceType, "TESTTYPE");
  // Cleared so that the value from the first configure cannot be mistaken for one set by the
  // second.
  factory_->deviceType.reset();
  // Empty differs from unset: unset falls back to the built-in type, while empty means that no
  // device type is passed at all.
  setenv("ZUB_SPEECH_DEVICE_TYPE", "", 1);  // no credential at all
  KFMetricsCollector::configure(2);
  EXPECT_FALSE(factory_->deviceType);
}

TEST_F(KFMetricsCollectorTest, FirstCollectorConfiguresWithTheCurrentMode) {
  // No configure call comes first, so this shows the default: mode 1, which makes a collector but
  // leaves the library unconfigured.
  auto collector = KFMetricsCollector::create("dev");
  EXPECT_EQ(KFMetricsCollector::metricsMode(), 1);
  EXPECT_EQ(factory_->configuration, nullptr);
  EXPECT_EQ(KFMetricsCollector::getLibraryVersion(), "1.3");
}

}  // namespace
