#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "metrics/ZORDataPoint.h"

// Impressions of a page hit. Every field starts empty (unset). Not locked: one thread at a time.
class ZORImpressionTrackingData {
 public:
  using Text = std::optional<std::string>;

  const Text& programGroup() const { return programGroup_; }
  void setProgramGroup(Text value) { programGroup_ = std::move(value); }
  const Text& impressionType() const { return impressionType_; }
  void setImpressionType(Text value) { impressionType_ = std::move(value); }
  const std::optional<std::vector<std::string>>& impressionData() const { return impressionData_; }
  void setImpressionData(std::optional<std::vector<std::string>> value) {
    impressionData_ = std::move(value);
  }
  const std::optional<std::map<std::string, std::string>>& impressionMetadata() const {
    return impressionMetadata_;
  }
  void setImpressionMetadata(std::optional<std::map<std::string, std::string>> value) {
    impressionMetadata_ = std::move(value);
  }

  // "programGroup", "impressionType", "impressionData" (comma list), "impressionMetadata"
  // (key list), as CLICKSTREAM points; an unset field gives a point without a value.
  std::vector<ZORDataPoint> dataPoints() const;

 private:
  Text programGroup_;
  Text impressionType_;
  std::optional<std::vector<std::string>> impressionData_;
  std::optional<std::map<std::string, std::string>> impressionMetadata_;
};
