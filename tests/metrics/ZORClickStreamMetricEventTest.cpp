/*
 * Checks which data points click stream events produce, in what order, and what remains after they
 * are cleared. The descriptor objects for usage, impressions and commerce each turn their fields
 * into a fixed list of points, and the default event joins its own points, those lists and its
 * request id into one. Fields that are unset still take their place in a list, with no value, so
 * positions stay stable and the tests can index into them. The null event accepts the same calls
 * but yields no points.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metrics/MetricsTestSupport.h"
#include "metrics/ZORDefaultClickStreamMetricEvent.h"
#include "metrics/ZORNullClickStreamMetricEvent.h"

using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;

namespace {

// Descriptor points share a sample count of 1 and the CLICKSTREAM kind, so the expectations give
// just name and value. The request id is a DISCRETE point and is written out in full.
ZORDataPoint cs(std::string name, std::optional<std::string> value) {
  return ZORDataPoint(std::move(name), std::move(value), 1, CLICKSTREAM);
}

}  // namespace

TEST(ZORDefaultClickStreamMetricEventTest, BareEventYieldsOnlyItsRequestId) {
  ZORDefaultClickStreamMetricEvent event("P", "S", 0);
  EXPECT_THAT(event.requestId(), MatchesRegex("[0-9A-F]{20}"));
  std::vector<ZORDataPoint> points = event.dataPoints();
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0], ZORDataPoint("RequestId", event.requestId(), 1, DISCRETE));
}

// The id belongs to the event object, not to one recording: it stays the same after the points are
// taken and cleared, while the counter is gone from the second result.
TEST(ZORDefaultClickStreamMetricEventTest, RequestIdsDifferAndSurviveRecording) {
  ZORDefaultClickStreamMetricEvent first("P", "S", 0);
  ZORDefaultClickStreamMetricEvent second("P", "S", 0);
  EXPECT_NE(first.requestId(), second.requestId());
  std::string id = first.requestId();
  first.addCounterWithName("c", 1);
  ZORMetricEvent& asEvent = first;
  // The request id comes after the recorded points, so back() finds it. This call also clears the
  // event, which the next expectation relies on.
  EXPECT_EQ(asEvent.dataPointsAndClear().back().value(), id);
  EXPECT_THAT(asEvent.dataPointsAndClear(),
              ElementsAre(ZORDataPoint("RequestId", id, 1, DISCRETE)));
}

// Without its hyphens, a UUID has its version digit in 13th place, after groups of 8 and 4. A
// 20-character prefix is therefore 12 hex digits, a 4 and 7 more.
TEST(ZORDefaultClickStreamMetricEventTest, GeneratedIdsAreVersion4UuidPrefixes) {
  // Repeated because a random hex digit would be 4 about once in 16 tries, so one id could pass by
  // luck.
  for (int i = 0; i < 50; ++i) {
    std::string id = ZORDefaultClickStreamMetricEvent::generateRequestId();
    ASSERT_THAT(id, MatchesRegex("[0-9A-F]{12}4[0-9A-F]{7}")) << id;
  }
}

// The two flags differ from the other optional fields: left alone they give "N" and not a missing
// value. The list has 13 points whether or not the fields are set.
TEST(ZORDefaultClickStreamMetricEventTest, UsageInfoWithOnlyInitialiserValues) {
  auto usage = std::make_shared<ZORUsageInfo>("pt", "ht", "team", "variant");
  EXPECT_THAT(usage->dataPoints(),
              ElementsAre(cs("page-type", "pt"), cs("hitType", "ht"), cs("team-name", "team"),
                          cs("site_variant", "variant"), cs("page-action", std::nullopt),
                          cs("sub-page-type", std::nullopt), cs("page-type-id", std::nullopt),
                          cs("tab-id", std::nullopt), cs("pageAssemblyType", std::nullopt),
                          cs("is-customer-hit", "N"), cs("is-plume-customer", "N"),
                          cs("groupingPRID", std::nullopt), cs("ProductGlId", std::nullopt)));
}

TEST(ZORDefaultClickStreamMetricEventTest, UsageInfoWithEveryField) {
  ZORUsageInfo usage("pt", "ht", "team", "variant");
  usage.setPageAction("pa");
  usage.setSubPageType("spt");
  usage.setPageTypeID("ptid");
  usage.setTabID("tab");
  usage.setPageAssemblyType("pat");
  usage.setCustomerHit(true);
  usage.setPlumeCustomer(true);
  // The PRID data contributes two points. Setting only the grouping leaves ProductGlId in place
  // without a value, just as when no PRID data is set.
  auto prid = std::make_shared<CMIPRIDData>();
  prid->setGroupingPRID("g");
  usage.setPridData(prid);
  EXPECT_THAT(usage.dataPoints(),
              ElementsAre(cs("page-type", "pt"), cs("hitType", "ht"), cs("team-name", "team"),
                          cs("site_variant", "variant"), cs("page-action", "pa"),
                          cs("sub-page-type", "spt"), cs("page-type-id", "ptid"),
                          cs("tab-id", "tab"), cs("pageAssemblyType", "pat"),
                          cs("is-customer-hit", "Y"), cs("is-plume-customer", "Y"),
                          cs("groupingPRID", "g"), cs("ProductGlId", std::nullopt)));
}

// Unset and empty are kept apart: an unset list or map gives a point with no value, while an empty
// one gives a point that has a value. List items are joined with commas and map entries are
// written as key:value, so {"a", "b"} becomes "a,b".
TEST(ZORDefaultClickStreamMetricEventTest, ImpressionListsAndKeyLists) {
  ZORImpressionTrackingData impressions;
  EXPECT_THAT(
      impressions.dataPoints(),
      ElementsAre(cs("programGroup", std::nullopt), cs("impressionType", std::nullopt),
                  cs("impressionData", std::nullopt), cs("impressionMetadata", std::nullopt)));
  impressions.setImpressionData(std::vector<std::string>{"a", "b"});
  impressions.setImpressionMetadata(std::map<std::string, std::string>{});
  EXPECT_EQ(impressions.dataPoints()[2].value(), "a,b");
  EXPECT_EQ(impressions.dataPoints()[3].value(), "");
  impressions.setImpressionData(std::vector<std::string>{});
  EXPECT_EQ(impressions.dataPoints()[2].value(), "");

  CMIECommerceInfo commerce("buy", std::map<std::string, std::string>{{"k", "v"}});
  commerce.setGlanceView(true);
  EXPECT_THAT(commerce.dataPoints(),
              ElementsAre(cs("ecommerce-page-action", "buy"), cs("order-data", "k:v"),
                          cs("is-plume-eligible-item", "N"), cs("is-glance-view", "Y")));
  EXPECT_EQ(CMIECommerceInfo("buy", std::map<std::string, std::string>{}).dataPoints()[1].value(),
            "");
  EXPECT_EQ(CMIECommerceInfo("buy", std::nullopt).dataPoints()[1].value(), std::nullopt);
}

// The order of the points doesn't depend on the order of the setters: commerce is set first here
// but comes last among the descriptors.
TEST(ZORDefaultClickStreamMetricEventTest, PointsComeInOrderAndDescriptorsSurviveClear) {
  ZORDefaultClickStreamMetricEvent event("P", "S", 0);
  EXPECT_FALSE(event.validateMetricEvent());
  event.setECommerceInfo(std::make_shared<CMIECommerceInfo>("buy", std::nullopt));
  EXPECT_TRUE(event.validateMetricEvent());
  event.setUsageInfo(std::make_shared<ZORUsageInfo>("pt", "ht", "t", "v"));
  event.setImpressionTrackingData(std::make_shared<ZORImpressionTrackingData>());
  event.addCounterWithName("c", 1);
  event.addClickstreamStringWithName("k", "v");

  std::vector<ZORDataPoint> points = event.dataPoints();
  // Two recorded points, 13 for usage, 4 for impressions, 4 for commerce and the request id make
  // 24. Usage therefore starts at index 2, impressions at 2 + 13 = 15, commerce at 19, and the id
  // is at 23.
  ASSERT_EQ(points.size(), 2u + 13 + 4 + 4 + 1);
  EXPECT_EQ(points[0].name(), "c");
  EXPECT_EQ(points[1].name(), "k");
  EXPECT_EQ(points[2].name(), "page-type");
  EXPECT_EQ(points[15].name(), "programGroup");
  EXPECT_EQ(points[19].name(), "ecommerce-page-action");
  EXPECT_EQ(points[23], ZORDataPoint("RequestId", event.requestId(), 1, DISCRETE));

  event.clear();
  // Clearing takes the count from 24 to 23: the descriptors and the request id stay, and so does
  // one of the two points added above. As descriptors remain, the event is still valid.
  EXPECT_EQ(event.dataPoints().size(), 1u + 13 + 4 + 4 + 1);
  EXPECT_TRUE(event.validateMetricEvent());
}

// One descriptor of any type is enough, even an impression object with no field set: validity
// depends on the descriptor being there, not on what it contains.
TEST(ZORDefaultClickStreamMetricEventTest, ValidAsSoonAsAnyDescriptorIsSet) {
  for (int which = 0; which < 3; ++which) {
    ZORDefaultClickStreamMetricEvent event("P", "S", 0);
    if (which == 0) event.setUsageInfo(std::make_shared<ZORUsageInfo>("a", "b", "c", "d"));
    if (which == 1) event.setImpressionTrackingData(std::make_shared<ZORImpressionTrackingData>());
    if (which == 2) event.setECommerceInfo(std::make_shared<CMIECommerceInfo>("x", std::nullopt));
    EXPECT_TRUE(event.validateMetricEvent()) << which;
  }
}

TEST(ZORNullClickStreamMetricEventTest, HoldsDescriptorsButYieldsNothing) {
  ZORNullClickStreamMetricEvent event("P", "S", 0);
  auto usage = std::make_shared<ZORUsageInfo>("a", "b", "c", "d");
  event.setUsageInfo(usage);
  event.setImpressionTrackingData(std::make_shared<ZORImpressionTrackingData>());
  event.setECommerceInfo(std::make_shared<CMIECommerceInfo>("x", std::nullopt));
  event.addCounterWithName("c", 1);
  // The getter returns the same shared object that was set, so callers can read a descriptor back
  // although it never shows up in the points.
  EXPECT_EQ(event.usageInfo(), usage);
  EXPECT_EQ(event.requestId(), "");
  // Three descriptors would make the default event valid; the null event stays invalid regardless.
  EXPECT_FALSE(event.validateMetricEvent());
  EXPECT_THAT(event.dataPoints(), IsEmpty());
}
