/*
 * Checks how metric events collect counters, timers, strings and clickstream strings and hand them
 * out as data points, and how numbers turn into text and back. Most tests record into an event
 * under program "P" and source "S", read its points and compare them, with kind, order and sample
 * count, to points built by a small helper. The event type given to the constructor decides how
 * timers are reported: 0 gives totals, 1 gives averages, and other values log an error. Timer
 * tests run on a clock they set themselves, and log tests swap in a console writer for their
 * duration. The same rules are then checked for the event that records nothing and for the one
 * shared between threads.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "metrics/MetricsTestSupport.h"
#include "metrics/ZORConcurrentMetricEvent.h"
#include "metrics/ZORDefaultMetricEvent.h"
#include "metrics/ZORLog.h"
#include "metrics/ZORNullMetricEvent.h"

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
#include "support/ScopedNumericLocale.h"

namespace {

// The value is a plain string here, so a point without a value has to be built with std::nullopt
// through the ZORDataPoint constructor itself.
ZORDataPoint point(std::string name, std::string value, int64_t samples, int type) {
  return ZORDataPoint(std::move(name), std::move(value), samples, type);
}

// Captures what the shared metrics log writes to the console while it lives.
class CapturedLog {
 public:
  // The writer keeps a pointer to this object, so the object must stay where it was built until
  // the destructor takes the writer out again.
  CapturedLog() {
    ZORLog::sharedInstance().setConsoleWriter([this](std::string_view line) {
      // Guards lines_ against a line arriving from another thread while lines() copies it.
      std::lock_guard lock(mutex_);
      // Stores an own copy, because the view need not outlive the call.
      lines_.emplace_back(line);
    });
  }
  // Must run before the members are destroyed: a line logged later would otherwise be written
  // through a dangling pointer.
  ~CapturedLog() { ZORLog::sharedInstance().setConsoleWriter(nullptr); }
  // Returns a copy, so the caller can compare it without holding the lock.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace

TEST(ZORDefaultMetricEventNumberText, PrintsLikeSixteenSignificantDigits) {
  struct Case {
    double value;
    const char* text;
  };
  // The plain form is kept while the decimal exponent lies between -4 and 15: 1e15 and 0.0001 are
  // written out, 1e16 and 0.00001 switch to an exponent. Digits past the sixteenth are rounded, so
  // 123456789012345678 ends in ...457e+17, and negative zero keeps its sign.
  const Case cases[] = {
      {1.0, "1"},
      {0.5, "0.5"},
      {250.0, "250"},
      {761.5, "761.5"},
      {1000.0 / 3.0, "333.3333333333333"},
      {301.0 / 3.0, "100.3333333333333"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000"},
      {123456789012345678.0, "1.234567890123457e+17"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {-42.25, "-42.25"},
      {-7.0, "-7"},
      {999999999999999.0, "999999999999999"},
      {-999999999999999.0, "-999999999999999"},
      {4503599627370497.0, "4503599627370497"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZORDefaultMetricEvent::numberText(c.value), c.text) << c.value;
  }
}

// Whole numbers take a shorter way to their text; around every power of ten, on both sides of
// zero, it must give exactly what "%.16g" prints.
TEST(ZORDefaultMetricEventNumberText, WholeNumbersPrintAsTheGeneralForm) {
  // Powers of ten up to 1e17 are exact doubles, so repeated multiplication adds no error. The
  // first round also covers both zeros: 1 - 1 is 0, and the sign -1 makes it -0. From 1e16 on
  // neighbouring doubles are at least 2 apart, and at 1e16 itself all four offsets round back to
  // 1e16.
  for (double power = 1; power <= 1e17; power *= 10) {
    for (double offset : {-1.0, 0.0, 1.0, 0.5}) {
      for (double sign : {1.0, -1.0}) {
        double value = sign * (power + offset);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.16g", value);
        EXPECT_EQ(ZORDefaultMetricEvent::numberText(value), expected) << expected;
      }
    }
  }
}

// Halves, quarters and other small binary fractions (timer totals such as 761.5) also take a
// shorter way; it must give exactly what "%.16g" prints, up to the edges of where it applies
// (ten halvings, sixteen digits) and for values past them.
TEST(ZORDefaultMetricEventNumberText, BinaryFractionsPrintAsTheGeneralForm) {
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(20261215);
  auto check = [](double value) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.16g", value);
    EXPECT_EQ(ZORDefaultMetricEvent::numberText(value), expected) << expected;
  };
  // Goes two steps past the ten halvings, so values on both sides of that edge are compared.
  for (int halvings = 0; halvings <= 12; ++halvings) {
    const double unit = std::ldexp(1.0, -halvings);
    for (uint64_t limit : {uint64_t{16}, uint64_t{100000}, uint64_t{1} << 40, uint64_t{1} << 53}) {
      for (int i = 0; i < 300; ++i) {
        // A whole number below 2^53 converts exactly and scaling by a power of two is exact too,
        // so the value is a true binary fraction. With 3 halvings, 13 becomes 13 * 0.125 = 1.625.
        double value = static_cast<double>(random() % limit) * unit;
        check(value);
        check(-value);
        // The next double upwards usually has bits far below the tenth halving, so it looks like a
        // short fraction but must not be printed as one. From 0 it is the smallest positive
        // double.
        check(std::nextafter(value, 1e300));
      }
    }
  }
  // The first two are 2^-10 and 2^-11, the last halving inside the edge and the first one outside.
  // 4503599627370495.5 lies just below 2^52, where halves still exist, and needs 17 digits, so it
  // has to be rounded. 8999999999999999.5 is above 2^52, where doubles are 1 apart, and is already
  // 9000000000000000 when it gets here.
  for (double value : {0.0009765625, 0.00048828125, 761.5, 1.0009765625, 8999999999999999.5,
                       9007199254740991.0, 4503599627370495.5, 1e16 - 2, 0.1, 1.0 / 3.0}) {
    check(value);
    check(-value);
  }
}

TEST(ZORDefaultMetricEventNumberText, IgnoresTheProcessLocale) {
  // A locale with a decimal comma must change neither printing nor reading.
  testsupport::ScopedNumericLocale german("de_DE.UTF-8");
  // Stops here if the switch failed, since the checks below would then pass without having tested
  // a decimal comma.
  ASSERT_TRUE(german.switched()) << "de_DE.UTF-8 is not installed (scripts/setup installs it)";
  EXPECT_EQ(ZORDefaultMetricEvent::numberText(761.5), "761.5");
  // A reader that followed the locale would stop at the dot and give 761.
  EXPECT_EQ(ZORDefaultMetricEvent::doubleValue("761.5"), 761.5);
}

TEST(ZORDefaultMetricEventDoubleValue, ReadsTheLeadingDecimalNumber) {
  struct Case {
    const char* text;
    double value;
  };
  // Leading blanks and a sign are accepted and reading stops at the first character that does not
  // fit, so "0x10" gives the 0 before the x. Text without a leading number gives 0, and so do
  // "inf" and "nan", which strtod would accept. Too large a number becomes infinity instead of
  // failing.
  const Case cases[] = {
      {"250", 250},    {"  -1.5e2xyz", -150},
      {"+3.25", 3.25}, {".5", 0.5},
      {"12abc", 12},   {"abc", 0},
      {"", 0},         {"-", 0},
      {"inf", 0},      {"nan", 0},
      {"0x10", 0},     {"1e400", HUGE_VAL},
      {"\t7", 7},      {"1.", 1},
      {"e5", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZORDefaultMetricEvent::doubleValue(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(ZORDataPointTest, DescriptionIsNameValueAndSamples) {
  EXPECT_EQ(point("n", "v", 3, DISCRETE).description(), "[n,v,3]");
  // A missing value is shown as (null), which keeps it apart from an empty one.
  EXPECT_EQ(ZORDataPoint("n", std::nullopt, 1, CLICKSTREAM).description(), "[n,(null),1]");
}

TEST(ZORDefaultMetricEventTest, CountersAddUp) {
  ZORDefaultMetricEvent event("P", "S", 0);
  event.addCounterWithName("c", 1);
  event.addCounterWithName("c", 2.5);
  // A counter that was added with 0 still yields a point, unlike a timer without samples.
  event.addCounterWithName("zero", 0);
  // 1 + 2.5 gives 3.5, and the sample count stays 1 however many additions were made.
  EXPECT_THAT(event.dataPoints(),
              UnorderedElementsAre(point("c", "3.5", 1, COUNTER), point("zero", "0", 1, COUNTER)));
  event.removeCounterWithName("c");
  // Removing a name that was not recorded has no effect.
  event.removeCounterWithName("never");
  EXPECT_THAT(event.dataPoints(), ElementsAre(point("zero", "0", 1, COUNTER)));
}

TEST(ZORDefaultMetricEventTest, StringsAppendAndClickstreamStringsReplace) {
  ZORDefaultMetricEvent event("P", "S", 0);
  event.addStringWithName("s", "a");
  event.addStringWithName("s", "b");
  // An empty string is a value too and gets its own point.
  event.addStringWithName("empty", "");
  event.addClickstreamStringWithName("k", "x");
  event.addClickstreamStringWithName("k", "y");
  // Repeated strings are joined with a comma into one point with one sample, while for clickstream
  // strings the last value wins.
  EXPECT_THAT(event.dataPoints(),
              ElementsAre(point("s", "a,b", 1, DISCRETE), point("empty", "", 1, DISCRETE),
                          point("k", "y", 1, CLICKSTREAM)));
  event.removeStringWithName("s");
  EXPECT_THAT(event.dataPoints(),
              ElementsAre(point("empty", "", 1, DISCRETE), point("k", "y", 1, CLICKSTREAM)));
}

TEST(ZORDefaultMetricEventTest, NameSpacesAreSeparateAndGroupsComeInOrder) {
  ZORDefaultMetricEvent event("P", "S", 0);
  // Recorded in the reverse of the expected order, so the result shows that points are grouped by
  // kind: counters, timers, strings, clickstream strings.
  event.addClickstreamStringWithName("x", "c");
  event.addStringWithName("x", "s");
  event.addTimerWithName("x", 5);
  event.addCounterWithName("x", 1);
  EXPECT_THAT(event.dataPoints(),
              ElementsAre(point("x", "1", 1, COUNTER), point("x", "5", 1, TIMER),
                          point("x", "s", 1, DISCRETE), point("x", "c", 1, CLICKSTREAM)));
}

TEST(ZORDefaultMetricEventTest, ClearKeepsOnlyClickstreamStrings) {
  ZORDefaultMetricEvent event("P", "S", 0);
  event.addCounterWithName("c", 1);
  event.addTimerWithName("t", 10);
  event.addStringWithName("s", "v");
  event.addClickstreamStringWithName("k", "v");
  event.clear();
  EXPECT_THAT(event.dataPoints(), ElementsAre(point("k", "v", 1, CLICKSTREAM)));
  EXPECT_TRUE(event.counters().empty());
  EXPECT_TRUE(event.timers().empty());
  EXPECT_TRUE(event.strings().empty());
}

TEST(ZORDefaultMetricEventTest, DataPointsCopyTheValuesOfTheirMoment) {
  ZORDefaultMetricEvent event("P", "S", 0);
  event.addStringWithName("s", "a");
  std::vector<ZORDataPoint> before = event.dataPoints();
  event.addStringWithName("s", "b");
  // The points taken earlier must not see the later append, which turns the event's own text into
  // "a,b".
  EXPECT_EQ(before.at(0).value(), "a");
}

// The base class supplies at(ms), which sets the time that starting and stopping a timer read.
class ZORDefaultMetricEventTimerTest : public MetricsClockTest {};

TEST_F(ZORDefaultMetricEventTimerTest, TotalsAndAveragesByEventType) {
  struct Case {
    int eventType;
    std::vector<int64_t> runs;  // durations of consecutive runs in ms
    const char* text;
    int64_t samples;
  };
  // Type 0 reports the sum and the number of runs, so 100 and 300 give 400 with 2 samples. Type 1
  // reports the average as a single sample: (100 + 300) / 2 = 200, and 301 / 3 is printed with
  // sixteen digits.
  const Case cases[] = {
      {0, {250}, "250", 1},      {0, {100, 300}, "400", 2},
      {1, {100, 300}, "200", 1}, {1, {100, 100, 101}, "100.3333333333333", 1},
      {1, {250}, "250", 1},
  };
  for (const Case& c : cases) {
    ZORDefaultMetricEvent event("P", "S", c.eventType);
    int64_t now = 1000;
    for (int64_t run : c.runs) {
      at(now);
      event.startTimerWithName("t");
      now += run;
      at(now);
      event.stopTimerWithName("t");
      // Leaves a gap between runs that must not be counted. Runs of 100 and 300 cover 1000 to 1100
      // and 1107 to 1407, which is still 400 in total.
      now += 7;
    }
    EXPECT_THAT(event.dataPoints(), ElementsAre(point("t", c.text, c.samples, TIMER)))
        << "type " << c.eventType << ", " << c.runs.size() << " runs";
  }
}

TEST_F(ZORDefaultMetricEventTimerTest, OverlappingRunsEachCountInFull) {
  ZORDefaultMetricEvent event("P", "S", 0);
  at(0);
  event.startTimerWithName("t");
  at(100);
  event.startTimerWithName("t");
  at(150);
  event.stopTimerWithName("t");
  at(400);
  event.stopTimerWithName("t");
  // One run for 100 ms, two for 50 ms and one for 250 ms make 100 + 2 * 50 + 250 = 450. It does
  // not matter which stop belongs to which start, as the sum is the same.
  EXPECT_THAT(event.dataPoints(), ElementsAre(point("t", "450", 2, TIMER)));
  const ZORAggregatingTimer& timer = event.timers().at("t");
  EXPECT_EQ(timer.numRunningTimers(), 0);
  EXPECT_EQ(timer.lastUpdatedTime(), 400);
}

TEST_F(ZORDefaultMetricEventTimerTest, RunningTimerCountsUpToItsLastUpdateAndNoSample) {
  ZORDefaultMetricEvent event("P", "S", 0);
  at(0);
  event.startTimerWithName("t");
  at(100);
  event.startTimerWithName("t");
  at(300);
  event.stopTimerWithName("t");  // 100 + 2 * 200 = 500, one run still going
  // Reading the points does not bring the timer up to the present, so the time since 300 stays out
  // although one run is still going.
  at(10'000);
  EXPECT_THAT(event.dataPoints(), ElementsAre(point("t", "500", 1, TIMER)));
  EXPECT_EQ(event.timers().at("t").numRunningTimers(), 1);
}

TEST_F(ZORDefaultMetricEventTimerTest, StartedButNeverStoppedYieldsNothing) {
  ZORDefaultMetricEvent event("P", "S", 0);
  at(0);
  event.startTimerWithName("running");
  at(50);
  // A stop without a start must not create an entry, which the count below confirms.
  event.stopTimerWithName("never-started");
  // The started timer has no finished run and thus no sample, so it gives no point.
  EXPECT_THAT(event.dataPoints(), IsEmpty());
  EXPECT_EQ(event.timers().count("never-started"), 0u);
  // The clock still stands at 50, so this run lasts 50 ms.
  event.stopTimerWithName("running");
  event.stopTimerWithName("running");  // one stop too many is ignored
  EXPECT_THAT(event.dataPoints(), ElementsAre(point("running", "50", 1, TIMER)));
}

TEST_F(ZORDefaultMetricEventTimerTest, WallClockSetBackGivesANegativeRun) {
  ZORDefaultMetricEvent event("P", "S", 0);
  at(5000);
  event.startTimerWithName("t");
  // The clock now reads 4200, so the run is 4200 - 5000 = -800. The negative time is reported as
  // it is, not cut to zero.
  at(5000 + 200 - 1000);
  event.stopTimerWithName("t");
  EXPECT_THAT(event.dataPoints(), ElementsAre(point("t", "-800", 1, TIMER)));
}

TEST_F(ZORDefaultMetricEventTimerTest, ClearAbandonsRunsAndALaterStopDoesNothing) {
  ZORDefaultMetricEvent event("P", "S", 0);
  at(0);
  event.startTimerWithName("t");
  // Drops the running timer itself, so the stop below finds no entry and must not make a new one.
  event.clear();
  at(100);
  event.stopTimerWithName("t");
  EXPECT_THAT(event.dataPoints(), IsEmpty());
  EXPECT_TRUE(event.timers().empty());
}

TEST_F(ZORDefaultMetricEventTimerTest, AddedTimeWithoutSamplesYieldsNothing) {
  ZORDefaultMetricEvent event("P", "S", 0);
  // The third argument is the number of samples. With 0 the time is stored but no point is given;
  // the next call brings one sample, and the 40 kept from before makes the total 40 + 60 = 100.
  event.addTimerWithName("t", 40, 0);
  EXPECT_THAT(event.dataPoints(), IsEmpty());
  event.addTimerWithName("t", 60);
  EXPECT_THAT(event.dataPoints(), ElementsAre(point("t", "100", 1, TIMER)));
  event.removeTimerWithName("t");
  EXPECT_THAT(event.dataPoints(), IsEmpty());
}

TEST(ZORDefaultMetricEventMergeTest, MergesEachKindByItsRule) {
  ZORDefaultMetricEvent event("P", "S", 0);
  event.addStringWithName("s", "a");
  // Each point is applied as the matching add call would be: counters and timers are summed,
  // strings appended, clickstream strings set. A counter text that is no number reads as 0 but
  // still creates the counter.
  event.addDataPoints({point("c", "2.5", 1, COUNTER), point("t", "250", 2, TIMER),
                       point("s", "b", 1, DISCRETE), point("k", "x", 1, CLICKSTREAM),
                       point("junk", "not a number", 1, COUNTER)});
  event.addDataPoint(point("c", "1", 1, COUNTER));
  EXPECT_THAT(event.dataPoints(),
              ElementsAre(point("c", "3.5", 1, COUNTER), point("junk", "0", 1, COUNTER),
                          point("t", "250", 2, TIMER), point("s", "a,b", 1, DISCRETE),
                          point("k", "x", 1, CLICKSTREAM)));
  EXPECT_EQ(event.timers().at("t").totalSamplesCount(), 2);
}

TEST(ZORDefaultMetricEventMergeTest, PointsOfOneEventRebuildItInAnother) {
  ZORDefaultMetricEvent first("P", "S", 0);
  first.addCounterWithName("c", 4);
  first.addTimerWithName("t", 30, 3);
  first.addStringWithName("s", "v");
  ZORDefaultMetricEvent second("P", "S", 0);
  // This loses nothing with type 0, whose timer points carry the total 30 and its 3 samples. With
  // type 1 the point would hold just the average 10 with one sample.
  second.addDataPoints(first.dataPoints());
  EXPECT_EQ(second.dataPoints(), first.dataPoints());
}

TEST(ZORDefaultMetricEventMergeTest, UnknownKindIsLoggedAndChangesNothing) {
  CapturedLog log;
  ZORDefaultMetricEvent event("P", "S", 0);
  // 7 and -1 lie on either side of the known kinds. Each is reported once, in call order, and
  // leaves no point behind.
  event.addDataPoint(point("n", "1", 1, 7));
  event.addDataPoint(point("n", "1", 1, -1));
  EXPECT_THAT(event.dataPoints(), IsEmpty());
  EXPECT_THAT(
      log.lines(),
      ElementsAre("<ERROR> ZORDefaultMetricEvent::addDataPoint Invalid datapoint type: 7",
                  "<ERROR> ZORDefaultMetricEvent::addDataPoint Invalid datapoint type: -1"));
}

TEST(ZORDefaultMetricEventTypeTest, UnknownEventTypeLogsOncePerTimerAndSkipsTimers) {
  CapturedLog log;
  // Type 2 is neither the total nor the average type, so timers cannot be reported; other kinds
  // are unaffected.
  ZORDefaultMetricEvent event("P", "S", 2);
  event.addTimerWithName("a", 1);
  event.addTimerWithName("b", 1);
  event.addCounterWithName("c", 1);
  // The errors come from this call, one for each of the two timers. A second read would log them
  // again and break the expected list.
  EXPECT_THAT(event.dataPoints(), ElementsAre(point("c", "1", 1, COUNTER)));
  EXPECT_THAT(log.lines(),
              ElementsAre("<ERROR> ZORDefaultMetricEvent::dataPoints Invalid metricevent type: 2",
                          "<ERROR> ZORDefaultMetricEvent::dataPoints Invalid metricevent type: 2"));
}

TEST(ZORNullMetricEventTest, KeepsItsIdentityAndRecordsNothing) {
  ZORNullMetricEvent event("P", "S", 1);
  // Goes through the base class, as a caller does that does not know which kind of event it holds.
  ZORMetricEvent& asEvent = event;
  asEvent.addCounterWithName("c", 1);
  asEvent.addTimerWithName("t", 1);
  asEvent.startTimerWithName("t");
  asEvent.addStringWithName("s", "v");
  asEvent.addClickstreamStringWithName("k", "v");
  asEvent.addDataPoint(point("c", "1", 1, COUNTER));
  EXPECT_THAT(asEvent.dataPoints(), IsEmpty());
  EXPECT_THAT(asEvent.dataPointsAndClear(), IsEmpty());
  EXPECT_EQ(asEvent.program(), "P");
  EXPECT_EQ(asEvent.source(), "S");
  EXPECT_EQ(asEvent.metricEventType(), 1);
}

TEST(ZORMetricEventTest, DataPointsAndClearOfAPlainEventTakesThenClears) {
  ZORDefaultMetricEvent event("P", "S", 0);
  event.addCounterWithName("c", 1);
  event.addClickstreamStringWithName("k", "v");
  ZORMetricEvent& asEvent = event;
  EXPECT_THAT(asEvent.dataPointsAndClear(),
              ElementsAre(point("c", "1", 1, COUNTER), point("k", "v", 1, CLICKSTREAM)));
  // The counter is gone after the first take, but the clickstream string survives clearing and is
  // handed out again.
  EXPECT_THAT(asEvent.dataPointsAndClear(), ElementsAre(point("k", "v", 1, CLICKSTREAM)));
}

TEST(ZORConcurrentMetricEventTest, ForwardsToItsInnerEvent) {
  ZORConcurrentMetricEvent event("P", "S", 1);
  EXPECT_EQ(event.program(), "P");
  EXPECT_EQ(event.source(), "S");
  EXPECT_EQ(event.metricEventType(), 1);
  event.addTimerWithName("t", 100);
  event.addTimerWithName("t", 300);
  event.addStringWithName("s", "a");
  event.addClickstreamStringWithName("k", "v");
  // Reading through the wrapper and reading the inner event directly must agree; neither read
  // changes the event, so the take below still finds everything.
  EXPECT_EQ(event.dataPoints(), event.delegateMetricEvent()->dataPoints());
  // Type 1 averages the two timer additions: (100 + 300) / 2 = 200 as one sample.
  EXPECT_THAT(event.dataPointsAndClear(),
              ElementsAre(point("t", "200", 1, TIMER), point("s", "a", 1, DISCRETE),
                          point("k", "v", 1, CLICKSTREAM)));
  EXPECT_THAT(event.dataPoints(), ElementsAre(point("k", "v", 1, CLICKSTREAM)));
}

TEST(ZORConcurrentMetricEventTest, NothingIsLostOrCountedTwiceUnderConcurrentUse) {
  // Writers add while a reader repeatedly takes and clears; every addition must land in exactly
  // one of the taken batches.
  ZORConcurrentMetricEvent event("P", "S", 0);
  constexpr int kWriters = 4;
  constexpr int kAdds = 2000;
  std::atomic<bool> writing{true};
  // These totals need no lock: the reader thread alone changes them while it runs, and the last
  // take happens after it has been joined.
  double takenCounter = 0;
  int64_t takenSamples = 0;
  size_t takenStringParts = 0;
  auto take = [&] {
    for (const ZORDataPoint& p : event.dataPointsAndClear()) {
      if (p.dataPointType() == COUNTER)
        takenCounter += ZORDefaultMetricEvent::doubleValue(*p.value());
      // Timer "r" is left out on purpose. A take that falls between its start and stop abandons
      // the run, so its sample count differs from run to run.
      if (p.name() == "t") takenSamples += p.samples();
      if (p.dataPointType() == DISCRETE) {
        // The strings hold no commas themselves, so a text of n parts has n - 1 of them: "0,3,1"
        // has two commas and counts as 3.
        takenStringParts +=
            static_cast<size_t>(std::count(p.value()->begin(), p.value()->end(), ',')) + 1;
      }
    }
  };
  std::thread reader([&] {
    while (writing.load()) take();
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&event, w] {
      for (int i = 0; i < kAdds; ++i) {
        event.addCounterWithName("c", 1);
        event.addTimerWithName("t", 2);
        event.addStringWithName("s", std::to_string(w));
        event.startTimerWithName("r");
        event.stopTimerWithName("r");
        // A plain read among the takes must not remove or repeat anything.
        if (i % 100 == 0) (void)event.dataPoints();
      }
    });
  }
  // The order matters: first all writers finish, then the reader is told to stop and joined, and
  // then one more take collects what was added after its last one.
  for (auto& writer : writers) writer.join();
  writing.store(false);
  reader.join();
  take();
  // 4 writers with 2000 rounds make 8000 additions of each kind. Sums of whole numbers this small
  // are exact in a double, so comparing for equality is fine.
  EXPECT_EQ(takenCounter, kWriters * kAdds);
  EXPECT_EQ(takenSamples, int64_t{kWriters} * kAdds);
  EXPECT_EQ(takenStringParts, static_cast<size_t>(kWriters * kAdds));
}

TEST(ZORMetricEventTest, TakingPointsEqualsReadingThenClearing) {
  // Covers totals, averages and an unknown type, for which both ways must leave the timers out.
  for (int type : {0, 1, 5}) {
    auto fill = [](ZORDefaultMetricEvent& event) {
      event.addCounterWithName("c", 2);
      event.addCounterWithName("b", 1);
      event.addTimerWithName("t", 30, 3);
      event.addTimerWithName("zero", 5, 0);
      // Too long for the string's inline storage, so a take that moves texts instead of copying
      // them is tested on heap memory as well.
      event.addStringWithName("s", "a long text that does not fit inline");
      event.addStringWithName("s", "b");
      event.addClickstreamStringWithName("k", "v");
    };
    ZORDefaultMetricEvent read("P", "S", type);
    ZORDefaultMetricEvent taken("P", "S", type);
    fill(read);
    fill(taken);
    // Two equally filled events are needed, because taking empties the one it is called on.
    std::vector<ZORDataPoint> expected = read.dataPoints();
    read.clear();
    EXPECT_EQ(taken.dataPointsAndClear(), expected) << type;
    // Afterwards both must be in the same state, with just the clickstream string left.
    EXPECT_EQ(taken.dataPoints(), read.dataPoints()) << type;
  }
}

TEST(ZORDefaultMetricEventTest, NamesKeepTheirOrderAcrossRemovalsAndRecordings) {
  ZORDefaultMetricEvent event("P", "S", 0);
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}) {
    event.addCounterWithName(name, 1);
  }
  // Removes one name from the middle and one from the end; the others must close up without
  // changing places.
  event.removeCounterWithName("c");
  event.removeCounterWithName("j");
  std::vector<std::string> names;
  for (const ZORDataPoint& p : event.dataPointsAndClear()) names.push_back(p.name());
  EXPECT_THAT(names, ElementsAre("a", "b", "d", "e", "f", "g", "h", "i"));
  // The event collects afresh after being taken.
  event.addCounterWithName("b", 2);
  event.addCounterWithName("b", 3);
  event.addStringWithName("s", "x");
  // 2 + 3 = 5 shows that the counter started from zero; the 1 from before the take would have made
  // it 6.
  EXPECT_THAT(event.dataPointsAndClear(),
              ElementsAre(point("b", "5", 1, COUNTER), point("s", "x", 1, DISCRETE)));
}
