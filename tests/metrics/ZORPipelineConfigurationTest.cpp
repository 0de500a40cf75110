/*
 * Checks the bounds of a pipeline configuration and the values the default configuration comes
 * with. The first tests start from fields within bounds, change them case by case, and compare the
 * text of the exception that assertReasonableConfiguration throws, so the wording and the order of
 * the checks are fixed here too. The later tests read the two default pipelines, the default
 * network types and the default endpoints, which the ZUB_METRICS_URL environment variable can
 * replace.
 */
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metrics/ZORConfigurationException.h"
#include "metrics/ZORMetricsConfiguration.h"
#include "metrics/ZORPipelineConfiguration.h"

using testing::ElementsAre;

namespace {

// Field values of a pipeline, all within bounds, that a case changes one at a time.
struct Fields {
  int queueType = 1;
  int64_t maxBatchOpenTime = 300000;
  int64_t checkBatchOpenTime = 180000;
  int64_t maxEntries = 65536;
  int64_t maxSize = 65536;
  int64_t capacity = 5242880;
  int64_t queueEntries = 2048;
  // Seven days. The field needs 64 bits because its upper bound, 45 days or 3888000000 ms, does
  // not fit in a signed 32-bit integer.
  int64_t expiry = 604800000;
  int64_t purge = 86400000;
  int64_t transmission = 600000;

  // The constructor takes its arguments by position and most are plain integers, so swapping two
  // would still compile; the order here has to follow its parameters.
  ZORPipelineConfiguration make() const {
    return ZORPipelineConfiguration(queueType, "METRICS_NORMAL", 1, maxBatchOpenTime,
                                    checkBatchOpenTime, maxEntries, maxSize, capacity, queueEntries,
                                    expiry, purge, transmission);
  }
};

// The reason of the exception raised by the configuration, or "" when it passes.
std::string failureOf(const ZORPipelineConfiguration& configuration) {
  try {
    configuration.assertReasonableConfiguration();
    return "";
  } catch (const ZORConfigurationException& error) {
    // The name is that of the helper that compares one value, not of the method called above. The
    // check is non-fatal, so the reason is still returned and compared.
    EXPECT_EQ(error.name(), "ZORPipelineConfiguration::assertReasonableValue");
    return error.what();
  }
}

}  // namespace

TEST(ZORPipelineConfigurationTest, BoundsAreInclusiveAndCheckedInOrder) {
  struct Case {
    const char* label;
    std::function<void(Fields&)> change;
    const char* reason;  // "" when it passes
  };
  // Values at a limit pass and the next one beyond it fails: open time 500 against 499, queue
  // entries 10000 against 10001. The message names no field, so the Min and Max in it show which
  // check raised it.
  const Case cases[] = {
      {"all in bounds", [](Fields&) {}, ""},
      {"open time at minimum", [](Fields& f) { f.maxBatchOpenTime = 500; }, ""},
      {"open time at maximum", [](Fields& f) { f.maxBatchOpenTime = 604800000; }, ""},
      {"open time below", [](Fields& f) { f.maxBatchOpenTime = 499; },
       "Value is out of bounds. Value=499, Min=500, Max=604800000"},
      {"check period below", [](Fields& f) { f.checkBatchOpenTime = 99; },
       "Value is out of bounds. Value=99, Min=100, Max=86400000"},
      {"no entries", [](Fields& f) { f.maxEntries = 0; },
       "Value is out of bounds. Value=0, Min=1, Max=1000000"},
      {"batch too large", [](Fields& f) { f.maxSize = 1048577; },
       "Value is out of bounds. Value=1048577, Min=1024, Max=1048576"},
      {"capacity too large", [](Fields& f) { f.capacity = 10485761; },
       "Value is out of bounds. Value=10485761, Min=1024, Max=10485760"},
      {"queue entries at maximum", [](Fields& f) { f.queueEntries = 10000; }, ""},
      {"queue entries above", [](Fields& f) { f.queueEntries = 10001; },
       "Value is out of bounds. Value=10001, Min=1, Max=10000"},
      {"expiry above 45 days", [](Fields& f) { f.expiry = 3888000001; },
       "Value is out of bounds. Value=3888000001, Min=86400000, Max=3888000000"},
      {"expiry below a day", [](Fields& f) { f.expiry = 86399999; },
       "Value is out of bounds. Value=86399999, Min=86400000, Max=3888000000"},
      {"purge period below", [](Fields& f) { f.purge = 3599999; },
       "Value is out of bounds. Value=3599999, Min=3600000, Max=259200000"},
      {"transmission period negative", [](Fields& f) { f.transmission = -1; },
       "Value is out of bounds. Value=-1, Min=10000, Max=86400000"},
      {"first field wins",
       [](Fields& f) {
         // Both fields are out of bounds, and the message carries Min=500 of the open time, not
         // the 10000 of the transmission period: checking stops at the first bad field.
         f.maxBatchOpenTime = 0;
         f.transmission = 0;
       },
       "Value is out of bounds. Value=0, Min=500, Max=604800000"},
      {"queue type unchecked", [](Fields& f) { f.queueType = 7; }, ""},
      {"batch size above capacity passes",
       [](Fields& f) {
         // Each value sits on its own limit, yet one batch could be 1024 times the queue's
         // capacity: 1048576 / 1024 = 1024. Fields are checked one by one, not against each other.
         f.maxSize = 1048576;
         f.capacity = 1024;
       },
       ""},
  };
  for (const Case& c : cases) {
    Fields fields;
    c.change(fields);
    EXPECT_EQ(failureOf(fields.make()), c.reason) << c.label;
  }
}

TEST(ZORPipelineConfigurationTest, AssertReasonableValueComparesAsSignedNumbers) {
  EXPECT_NO_THROW(ZORPipelineConfiguration::assertReasonableValue(-5, -5, -5));
  EXPECT_THROW(ZORPipelineConfiguration::assertReasonableValue(INT64_MIN, 0, 1),
               ZORConfigurationException);
  try {
    ZORPipelineConfiguration::assertReasonableValue(INT64_MAX, 0, 1);
    // Reached when nothing was thrown. Catching std::logic_error also shows that callers can
    // handle the exception by that base class.
    ADD_FAILURE();
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Value is out of bounds. Value=9223372036854775807, Min=0, Max=1");
  }
}

TEST(ZORMetricsConfigurationTest, DefaultsAreTheTwoPipelinesWithinBounds) {
  auto configuration = ZORMetricsConfiguration::initWithDefaults();
  const auto& pipelines = configuration->pipelineConfigurationMap();
  ASSERT_EQ(pipelines.size(), 2u);
  const ZORPipelineConfiguration& normal = *pipelines.at(ZORMetricPriorityNormal);
  const ZORPipelineConfiguration& high = *pipelines.at(ZORMetricPriorityHigh);
  EXPECT_EQ(failureOf(normal), "");
  EXPECT_EQ(failureOf(high), "");

  EXPECT_EQ(normal.batchQueueType(), ZORBatchQueueTypePersistent);
  EXPECT_EQ(normal.batchQueueDirectory(), "METRICS_NORMAL");
  EXPECT_EQ(normal.batchTransmitterType(), ZORBatchTransmitterTypeDelayed);
  EXPECT_EQ(normal.maxBatchOpenTimeMillis(), 300000);
  EXPECT_EQ(normal.checkBatchOpenTimeMillis(), 180000);
  EXPECT_EQ(normal.maxNumEntriesPerBatch(), 65536);
  EXPECT_EQ(normal.maxSizePerBatchBytes(), 65536);
  EXPECT_EQ(normal.maxBatchQueueCapacityBytes(), 5242880);
  EXPECT_EQ(normal.maxBatchQueueEntries(), 2048);
  EXPECT_EQ(normal.expiryTimeMillis(), 604800000);
  EXPECT_EQ(normal.purgePeriodMillis(), 86400000);
  EXPECT_EQ(normal.transmissionPeriodMillis(), 600000);

  EXPECT_EQ(high.batchQueueType(), ZORBatchQueueTypePersistent);
  EXPECT_EQ(high.batchQueueDirectory(), "METRICS_HIGH");
  EXPECT_EQ(high.batchTransmitterType(), ZORBatchTransmitterTypeUrgent);
  // A high-priority batch may stay open for 1 second against 5 minutes for a normal one, and is
  // checked every 500 ms; both values are still above the minimums of 500 and 100.
  EXPECT_EQ(high.maxBatchOpenTimeMillis(), 1000);
  EXPECT_EQ(high.checkBatchOpenTimeMillis(), 500);
  EXPECT_EQ(high.maxNumEntriesPerBatch(), 65536);
  EXPECT_EQ(high.maxSizePerBatchBytes(), 65536);
  EXPECT_EQ(high.maxBatchQueueCapacityBytes(), 1048576);
  EXPECT_EQ(high.maxBatchQueueEntries(), 2048);
  EXPECT_EQ(high.expiryTimeMillis(), 604800000);
  EXPECT_EQ(high.purgePeriodMillis(), 86400000);
  EXPECT_EQ(high.transmissionPeriodMillis(), 300000);
}

TEST(ZORMetricsConfigurationTest, DefaultNetworksAreWifiThenWanSharedByEveryDefault) {
  auto first = ZORMetricsConfiguration::initWithDefaults();
  auto second = ZORMetricsConfiguration::initWithDefaults();
  EXPECT_THAT(first->networkConfiguration()->allowedNetworkTypes(), ElementsAre(0, 2));
  EXPECT_EQ(first->networkConfiguration()->sharedAllowedNetworkTypes(),
            second->networkConfiguration()->sharedAllowedNetworkTypes());
}

TEST(ZORMetricsConfigurationTest, DefaultEndpointsAreHttpsBaseUrlsOrTheSetting) {
  const char* saved = std::getenv("ZUB_METRICS_URL");
  // Copied before the environment changes, because the text getenv returned may be gone after
  // unsetenv or setenv. Afterwards saved serves just to tell an unset variable from an empty one.
  std::string previous = saved ? saved : "";
  unsetenv("ZUB_METRICS_URL");
  auto builtIn = ZORMetricsConfiguration::defaultNetworkConfiguration();
  for (const std::string& url : {builtIn->primaryUrlEndpoint(), builtIn->secondaryUrlEndpoint()}) {
    EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    EXPECT_EQ(url.substr(url.size() - 4), ":443") << url;
  }
  setenv("ZUB_METRICS_URL", "https://127.0.0.1:8443/", 1);
  auto set = ZORMetricsConfiguration::defaultNetworkConfiguration();
  // The one setting replaces both endpoints, and its trailing slash is dropped.
  EXPECT_EQ(set->primaryUrlEndpoint(), "https://127.0.0.1:8443");
  EXPECT_EQ(set->secondaryUrlEndpoint(), "https://127.0.0.1:8443");
  // The environment belongs to the whole process, so tests that run later must find it as it was.
  if (saved) {
    setenv("ZUB_METRICS_URL", previous.c_str(), 1);
  } else {
    unsetenv("ZUB_METRICS_URL");
  }
}
