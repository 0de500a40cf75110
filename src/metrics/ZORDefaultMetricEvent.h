#pragma once

#include <string>

#include "metrics/ZORAggregatingTimer.h"
#include "metrics/ZORMetricEvent.h"
#include "metrics/ZORNameMap.h"

// The plain metric event. Counters add up; timers aggregate their runs (ZORAggregatingTimer);
// a string under an existing name gets "," and the new value appended; a click-stream string is
// replaced and survives clear(). Numbers become text as "%.16g" prints them, in every locale.
// Not locked: one thread at a time (ZORConcurrentMetricEvent wraps one for shared use).
class ZORDefaultMetricEvent : public virtual ZORMetricEvent {
 public:
  template <class T>
  using Dictionary = ZORNameMap<T>;

  ZORDefaultMetricEvent(std::string program, std::string source, int metricEventType);

  const std::string& program() const override { return program_; }
  const std::string& source() const override { return source_; }
  int metricEventType() const override { return metricEventType_; }

  void addCounterWithName(std::string_view name, double value) override;
  void removeCounterWithName(std::string_view name) override;
  void addTimerWithName(std::string_view name, double value) override;
  void addTimerWithName(std::string_view name, double value, int64_t samples) override;
  void startTimerWithName(std::string_view name) override;
  // Never creates a timer.
  void stopTimerWithName(std::string_view name) override;
  void removeTimerWithName(std::string_view name) override;
  void addStringWithName(std::string_view name, std::string_view value) override;
  void removeStringWithName(std::string_view name) override;
  void addClickstreamStringWithName(std::string_view name, std::string_view value) override;
  void clear() override;
  // Counters, then timers with at least one sample, then strings, then click-stream strings;
  // within a group in the order the names were first added.
  std::vector<ZORDataPoint> dataPoints() const override;
  // A kind outside 0-3 is logged as an error and changes nothing.
  void addDataPoint(const ZORDataPoint& dataPoint) override;
  void addDataPoints(const std::vector<ZORDataPoint>& dataPoints) override;
  // The same points as dataPoints() followed by clear(), moving the texts out instead of copying.
  std::vector<ZORDataPoint> dataPointsAndClear() override;

  const Dictionary<double>& counters() const { return counters_; }
  const Dictionary<ZORAggregatingTimer>& timers() const { return timers_; }
  const Dictionary<std::string>& strings() const { return strings_; }
  const Dictionary<std::string>& clickstreamStrings() const { return clickstreamStrings_; }

  // The text of a number as "%.16g" in the C locale: 1, 0.5, 333.3333333333333, 1e+16.
  static std::string numberText(double value);
  // The leading decimal number of `text` (blanks skipped, optional sign, fraction, exponent);
  // 0 when the text does not begin with one.
  static double doubleValue(std::string_view text);

 protected:
  // Appends the points that follow the four groups above (none here).
  virtual void appendExtraDataPoints(std::vector<ZORDataPoint>& points) const;

 private:
  void appendTimerDataPoint(std::vector<ZORDataPoint>& points, std::string name,
                            const ZORAggregatingTimer& timer) const;

  std::string program_;
  std::string source_;
  int metricEventType_;
  Dictionary<double> counters_;
  Dictionary<ZORAggregatingTimer> timers_;
  Dictionary<std::string> strings_;
  Dictionary<std::string> clickstreamStrings_;
};
