#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "metrics/ZORDataPoint.h"

// One recorded metric event: program, source, recording time (milliseconds since 1970) and its
// data points (never empty when made by the factory). Immutable; any thread.
class ZORMetricEntry {
 public:
  ZORMetricEntry(std::string program, std::string source, int64_t timestampMillis,
                 std::vector<ZORDataPoint> dataPoints)
      : program_(std::move(program)),
        source_(std::move(source)),
        timestampMillis_(timestampMillis),
        dataPoints_(std::move(dataPoints)) {}

  const std::string& program() const { return program_; }
  const std::string& source() const { return source_; }
  int64_t timestampMillis() const { return timestampMillis_; }
  const std::vector<ZORDataPoint>& dataPoints() const { return dataPoints_; }

  // "{program source timestamp ([n,v,1], ...)}".
  std::string description() const;

 private:
  std::string program_;
  std::string source_;
  int64_t timestampMillis_;
  std::vector<ZORDataPoint> dataPoints_;
};
