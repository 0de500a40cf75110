/*
 * Gathers named values in four groups and turns them into one flat list of data points, or merges
 * such points back in through addDataPoint(). Both listing methods walk the groups in the same
 * order and finish with the appendExtraDataPoints() hook; dataPointsAndClear() moves what it can
 * and empties three of the groups. Numbers leave as text through numberText(), which tries two
 * cheap exact forms before the general one, and come back through doubleValue(). Neither direction
 * depends on the process locale.
 */
#include "metrics/ZORDefaultMetricEvent.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "metrics/ZORLog.h"

namespace {

// Unlike std::isdigit, this accepts negative char values and ignores the locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text "%.16g" gives a value that is a whole number of 1/1024ths and whose exact decimal
// expansion has at most 16 significant digits (761.5, 0.25, 12.125): that expansion itself, as
// such a value is printed without rounding, in fixed form (it lies between 2^-10 and 10^16) and
// without trailing zeros. False, with nothing written, for any other value.
bool appendShortDyadicText(double value, std::string& text) {
  // Ten halvings reach denominators up to 1024, so the table needs no power above 10^10.
  constexpr int kMaxHalvings = 10;
  constexpr double kPowersOfTen[kMaxHalvings + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5,
                                                     1e6, 1e7, 1e8, 1e9, 1e10};
  const double magnitude = std::fabs(value);
  // The test is negated so that NaN, which fails both comparisons, is refused along with zero and
  // infinity.
  if (!(magnitude > 0 && magnitude < 1e16)) return false;
  // The fewest halvings k that make it whole: then magnitude = n / 2^k = n * 5^k / 10^k exactly.
  double scaled = magnitude;
  // 12.125 passes through 24.25 and 48.5 and stops at 97 after three halvings; 0.1 is still not
  // whole after ten and is refused.
  int halvings = 0;
  while (scaled != std::trunc(scaled)) {
    if (halvings == kMaxHalvings) return false;
    scaled *= 2;  // exact: no overflow, and the value stays below 2^53 by the bound below
    ++halvings;
  }
  // At most 16 digits in n * 5^k (well below, so that rounding here cannot let 10^16 through).
  if (magnitude * kPowersOfTen[halvings] >= 9e15) return false;
  // Integer arithmetic from here on: for 12.125, 97 * 5^3 = 12125, which the unit 1000 splits into
  // 12 and 125. The bound above keeps the product far inside 64 bits.
  auto digits = static_cast<uint64_t>(scaled);
  for (int i = 0; i < halvings; ++i) digits *= 5;
  auto unit = static_cast<uint64_t>(kPowersOfTen[halvings]);
  char whole[24];
  auto [wholeEnd, error] = std::to_chars(whole, whole + sizeof whole, digits / unit);
  if (error != std::errc()) return false;
  // Appending starts after the last check that can fail, so a refusal leaves the text untouched.
  // The digits come from the magnitude, hence the separate sign.
  if (value < 0) text += '-';
  text.append(whole, wholeEnd);
  if (halvings > 0) {
    // n is odd for the fewest halvings, so the last digit is 5: no trailing zeros to cut.
    char fraction[kMaxHalvings];
    uint64_t rest = digits % unit;
    // Filling from the right keeps the leading zeros of the fraction: 1.0625 gives the digits
    // 10625 and the unit 10000, and the rest 625 is written as 0625.
    for (int i = halvings - 1; i >= 0; --i) {
      fraction[i] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    }
    text += '.';
    text.append(fraction, static_cast<size_t>(halvings));
  }
  return true;
}

double parseInCLocale(const std::string& text) {
  // Made once, on first use, and kept for the life of the process. It makes '.' the decimal point
  // whatever setlocale() has chosen; if it cannot be made, every text parses as 0.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (cLocale == static_cast<locale_t>(nullptr)) return 0;
  return strtod_l(text.c_str(), nullptr, cLocale);
}

}  // namespace

ZORDefaultMetricEvent::ZORDefaultMetricEvent(std::string program, std::string source,
                                             int metricEventType)
    : program_(std::move(program)), source_(std::move(source)), metricEventType_(metricEventType) {}

void ZORDefaultMetricEvent::addCounterWithName(std::string_view name, double value) {
  auto found = counters_.find(name);
  if (found != counters_.end()) {
    found->second += value;
  } else {
    counters_.addMissing(name, value);
  }
}

void ZORDefaultMetricEvent::removeCounterWithName(std::string_view name) { counters_.erase(name); }

void ZORDefaultMetricEvent::addTimerWithName(std::string_view name, double value) {
  addTimerWithName(name, value, 1);
}

void ZORDefaultMetricEvent::addTimerWithName(std::string_view name, double value, int64_t samples) {
  timers_.findOrAdd(name).addTimeWithValue(value, samples);
}

void ZORDefaultMetricEvent::startTimerWithName(std::string_view name) {
  timers_.findOrAdd(name).startTimer();
}

void ZORDefaultMetricEvent::stopTimerWithName(std::string_view name) {
  auto found = timers_.find(name);
  if (found != timers_.end()) found->second.stopTimer();
}

void ZORDefaultMetricEvent::removeTimerWithName(std::string_view name) { timers_.erase(name); }

void ZORDefaultMetricEvent::addStringWithName(std::string_view name, std::string_view value) {
  // "a" and then "b" give "a,b". An empty value still adds its comma, so "a" and then "" give
  // "a,".
  auto found = strings_.find(name);
  if (found != strings_.end()) {
    found->second += ',';
    found->second += value;
  } else {
    strings_.addMissing(name, std::string(value));
  }
}

void ZORDefaultMetricEvent::removeStringWithName(std::string_view name) { strings_.erase(name); }

void ZORDefaultMetricEvent::addClickstreamStringWithName(std::string_view name,
                                                         std::string_view value) {
  clickstreamStrings_.findOrAdd(name) = std::string(value);
}

void ZORDefaultMetricEvent::clear() {
  // dataPointsAndClear() repeats these three calls, so a new group that has to be emptied belongs
  // in both places. A running timer is dropped too, and a later stopTimerWithName() for it finds
  // nothing to stop.
  counters_.clear();
  timers_.clear();
  strings_.clear();
}

std::vector<ZORDataPoint> ZORDefaultMetricEvent::dataPoints() const {
  std::vector<ZORDataPoint> points;
  // An upper bound for the four groups, as timers without samples yield no point; points from the
  // hook may still make the vector grow.
  points.reserve(counters_.size() + timers_.size() + strings_.size() + clickstreamStrings_.size());
  for (const auto& [name, value] : counters_) {
    points.emplace_back(name, numberText(value), 1, COUNTER);
  }
  for (const auto& [name, timer] : timers_) appendTimerDataPoint(points, name, timer);
  for (const auto& [name, text] : strings_) points.emplace_back(name, text, 1, DISCRETE);
  for (const auto& [name, text] : clickstreamStrings_) {
    points.emplace_back(name, text, 1, CLICKSTREAM);
  }
  appendExtraDataPoints(points);
  return points;
}

std::vector<ZORDataPoint> ZORDefaultMetricEvent::dataPointsAndClear() {
  std::vector<ZORDataPoint> points;
  points.reserve(counters_.size() + timers_.size() + strings_.size() + clickstreamStrings_.size());
  // Names are moved out of the groups, so nothing may look one up until the groups have been
  // cleared below.
  for (auto& [name, value] : counters_) {
    points.emplace_back(ZORDataPoint::kAdopt, std::move(name), numberText(value), 1, COUNTER);
  }
  for (auto& [name, timer] : timers_) appendTimerDataPoint(points, std::move(name), timer);
  for (auto& [name, text] : strings_) {
    points.emplace_back(ZORDataPoint::kAdopt, std::move(name), std::move(text), 1, DISCRETE);
  }
  // The groups hold moved-from names and texts by now, so they are emptied before the hook runs.
  // An override that reads them sees empty groups here but full ones when called from
  // dataPoints().
  counters_.clear();
  timers_.clear();
  strings_.clear();
  for (const auto& [name, text] : clickstreamStrings_) {
    points.emplace_back(name, text, 1, CLICKSTREAM);
  }
  appendExtraDataPoints(points);
  return points;
}

void ZORDefaultMetricEvent::appendTimerDataPoint(std::vector<ZORDataPoint>& points,
                                                 std::string name,
                                                 const ZORAggregatingTimer& timer) const {
  // A timer that was started but has no sample yields no point, which also keeps the average below
  // from dividing by zero.
  if (timer.totalSamplesCount() == 0) return;
  // The event type decides how a timer is reported. Three samples totalling 600 become the value
  // 600 with 3 samples under type 0, and the average 200 with 1 sample under type 1. With another
  // type each such timer is logged and left out, while the other groups still go out.
  switch (metricEventType_) {
    case 0:
      points.emplace_back(ZORDataPoint::kAdopt, std::move(name),
                          numberText(timer.totalElapsedTime()), timer.totalSamplesCount(), TIMER);
      break;
    case 1:
      points.emplace_back(
          ZORDataPoint::kAdopt, std::move(name),
          numberText(timer.totalElapsedTime() / static_cast<double>(timer.totalSamplesCount())), 1,
          TIMER);
      break;
    default:
      ZORLog::errorWithFormat("ZORDefaultMetricEvent::dataPoints Invalid metricevent type: %d",
                              metricEventType_);
      break;
  }
}

void ZORDefaultMetricEvent::appendExtraDataPoints(std::vector<ZORDataPoint>&) const {}

void ZORDefaultMetricEvent::addDataPoint(const ZORDataPoint& dataPoint) {
  // A point without a value merges as the empty text.
  const std::string empty;
  const std::string& value = dataPoint.value() ? *dataPoint.value() : empty;
  // Each kind goes through the public add method, so merging follows the same rules as direct
  // calls: counters sum, strings are joined, click-stream strings are replaced. Only a timer point
  // uses its sample count.
  switch (dataPoint.dataPointType()) {
    case COUNTER:
      addCounterWithName(dataPoint.name(), doubleValue(value));
      break;
    case TIMER:
      addTimerWithName(dataPoint.name(), doubleValue(value), dataPoint.samples());
      break;
    case DISCRETE:
      addStringWithName(dataPoint.name(), value);
      break;
    case CLICKSTREAM:
      addClickstreamStringWithName(dataPoint.name(), value);
      break;
    default:
      ZORLog::errorWithFormat("ZORDefaultMetricEvent::addDataPoint Invalid datapoint type: %d",
                              dataPoint.dataPointType());
      break;
  }
}

void ZORDefaultMetricEvent::addDataPoints(const std::vector<ZORDataPoint>& dataPoints) {
  for (const ZORDataPoint& point : dataPoints) addDataPoint(point);
}

std::string ZORDefaultMetricEvent::numberText(double value) {
  // Whole numbers below 10^15 (most counters) print as their digits: the same text as the
  // general form gives them, found without its digit search.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    // Negative zero equals zero, and the integer cast below would lose its sign, so the sign bit
    // is asked for here.
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(value));
    if (error == std::errc()) return std::string(digits, end);
  }
  // Fractions get here, as do whole numbers from 10^15 up, NaN and the infinities; the helper
  // refuses the last two kinds and leaves them to std::to_chars.
  std::string shortText;
  if (appendShortDyadicText(value, shortText)) return shortText;
  // A third has no short exact expansion and comes out as 0.3333333333333333. With 16 significant
  // digits, sign and exponent included, the text stays well below 64 characters.
  char text[64];
  auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 16);
  if (error != std::errc()) return "0";
  return std::string(text, end);
}

double ZORDefaultMetricEvent::doubleValue(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' ||
                              text[at] == '\r' || text[at] == '\f' || text[at] == '\v')) {
    ++at;
  }
  // The sign stays in the text that is parsed, while the checks below look at what follows it.
  size_t start = at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  // Only a decimal number counts: no "inf", "nan" or hexadecimal forms.
  bool digitFirst = at < text.size() && isDigit(text[at]);
  // Lets ".5" and "-.5" through but not a lone point. The length is tested first, so the character
  // after the point is read only if there is one.
  bool pointFirst = at + 1 < text.size() && text[at] == '.' && isDigit(text[at + 1]);
  if (!digitFirst && !pointFirst) return 0;
  // strtod_l would read "0x1F" as 31. The sign has been skipped already, so "-0x1F" is caught as
  // well.
  if (digitFirst && text[at] == '0' && at + 1 < text.size() &&
      (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    return 0;
  }
  // The copy supplies the terminating null that a string_view may lack. Parsing stops at the first
  // character that does not fit, so "12ms" gives 12 and "-1.5e3x" gives -1500.
  return parseInCLocale(std::string(text.substr(start)));
}
