/*
 * Flattens one record of impressions into four points in a fixed order, with the two containers
 * turned into text on the way.
 */
#include "metrics/ZORImpressionTrackingData.h"

#include "metrics/ZORUtils.h"

std::vector<ZORDataPoint> ZORImpressionTrackingData::dataPoints() const {
  std::vector<ZORDataPoint> points;
  points.reserve(4);
  points.emplace_back("programGroup", programGroup_, 1, CLICKSTREAM);
  points.emplace_back("impressionType", impressionType_, 1, CLICKSTREAM);
  // The test keeps an unset list from being dereferenced; a set but empty one still goes through
  // csvDescription.
  points.emplace_back(
      "impressionData",
      impressionData_ ? Text(ZORUtils::csvDescription(*impressionData_)) : std::nullopt, 1,
      CLICKSTREAM);
  points.emplace_back(
      "impressionMetadata",
      impressionMetadata_ ? Text(ZORUtils::csvDescription(*impressionMetadata_)) : std::nullopt, 1,
      CLICKSTREAM);
  return points;
}
