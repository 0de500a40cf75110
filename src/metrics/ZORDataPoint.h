#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// The kind of a data point; the same numbering as the wire enum DataPointMessage.DataType.
enum ZORDataPointType : int {
  COUNTER = 0,
  TIMER = 1,
  DISCRETE = 2,
  CLICKSTREAM = 3,
};

// One named value of a metric event: the value as text, the number of samples it stands for and
// its kind. A click-stream descriptor field that was never set gives a point without a value,
// which the encoder leaves out. Immutable; any thread.
class ZORDataPoint {
 public:
  ZORDataPoint(std::string name, std::optional<std::string> value, int64_t samples,
               int dataPointType)
      : name_(std::move(name)),
        value_(std::move(value)),
        samples_(samples),
        dataPointType_(dataPointType) {}

  // Marks the constructor that takes both texts over as they are, for events that build many
  // points: no intermediate copies of the texts.
  struct Adopt {};
  static constexpr Adopt kAdopt{};
  ZORDataPoint(Adopt, std::string&& name, std::string&& value, int64_t samples, int dataPointType)
      : name_(std::move(name)),
        value_(std::in_place, std::move(value)),
        samples_(samples),
        dataPointType_(dataPointType) {}

  const std::string& name() const { return name_; }
  const std::optional<std::string>& value() const { return value_; }
  int64_t samples() const { return samples_; }
  int dataPointType() const { return dataPointType_; }

  // "[name,value,samples]"; a missing value reads "(null)".
  std::string description() const;

  bool operator==(const ZORDataPoint&) const = default;

 private:
  std::string name_;
  std::optional<std::string> value_;
  int64_t samples_;
  int dataPointType_;
};
