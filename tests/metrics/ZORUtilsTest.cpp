/*
 * Checks the small helpers: joining maps and lists into text, random digit strings, the clock in
 * milliseconds, and the timestamp kept beside a piece of data.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metrics/MetricsTestSupport.h"
#include "metrics/ZORData.h"
#include "metrics/ZORUtils.h"

using testing::MatchesRegex;

TEST(ZORUtilsTest, CsvDescriptionOfDictionaries) {
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(ZORUtils::csvDescription(Map{}), "");
  EXPECT_EQ(ZORUtils::csvDescription(Map{{"a", "1"}}), "a:1");
  EXPECT_EQ(ZORUtils::csvDescription(Map{{"a", "1"}, {"b", "2"}}), "a:1,b:2");
  // Nothing is escaped, so a key or value containing a separator cannot be told apart afterwards.
  EXPECT_EQ(ZORUtils::csvDescription(Map{{"a:b", "c,d"}}), "a:b:c,d");
}

TEST(ZORUtilsTest, CsvDescriptionOfArrays) {
  using Array = std::vector<std::string>;
  EXPECT_EQ(ZORUtils::csvDescription(Array{}), "");
  EXPECT_EQ(ZORUtils::csvDescription(Array{"1", "2", "3"}), "1,2,3");
  // One empty string gives the same text as no strings; two give the single comma between them.
  EXPECT_EQ(ZORUtils::csvDescription(Array{""}), "");
  EXPECT_EQ(ZORUtils::csvDescription(Array{"", ""}), ",");
}

TEST(ZORUtilsTest, RandomDigitStringsHaveTheirLength) {
  EXPECT_EQ(ZORUtils::randomNumericalStringWithLength(0), "");
  EXPECT_EQ(ZORUtils::randomNumericalStringWithLength(-3), "");
  for (int i = 0; i < 20; ++i) {
    EXPECT_THAT(ZORUtils::randomNumericalStringWithLength(9), MatchesRegex("[0-9]{9}"));
  }
  std::string many = ZORUtils::randomNumericalStringWithLength(5000);
  ASSERT_EQ(many.size(), 5000u);
  std::set<char> seen(many.begin(), many.end());
  // With even draws a digit is missing about once in 10^228 runs, since 10 * 0.9^5000 is that
  // small.
  EXPECT_EQ(seen.size(), 10u) << "every digit appears in 5000 draws";
}

class ZORUtilsClockTest : public MetricsClockTest {};

TEST_F(ZORUtilsClockTest, CurrentTimeMillisFollowsTheWallClock) {
  at(1'234'567);
  EXPECT_EQ(ZORUtils::currentTimeMillis(), 1'234'567);
  // Times before 1970 come back negative, not clamped to zero.
  at(-5);
  EXPECT_EQ(ZORUtils::currentTimeMillis(), -5);
}

TEST(ZORDataTest, TimestampIsZeroUntilSetAndReplaced) {
  ZORData data("bytes");
  EXPECT_EQ(data.timestamp(), 0);
  data.setTimestamp(42);
  // The last value wins even though it is smaller.
  data.setTimestamp(7);
  EXPECT_EQ(data.timestamp(), 7);
  EXPECT_EQ(data.bytes(), "bytes");
  EXPECT_EQ(data.length(), 5u);
}
