/*
 * Turns one page hit into a fixed list of data points. Each value goes through point(), which
 * gives them all the same count argument and type, and an unset text travels on as an empty
 * optional, so the list keeps its length and order whatever was set.
 */
#include "metrics/ZORUsageInfo.h"

namespace {

ZORDataPoint point(const char* name, std::optional<std::string> value) {
  return ZORDataPoint(name, std::move(value), 1, CLICKSTREAM);
}

// A flag always has a value: one never set is reported as "N".
std::string flag(bool value) { return value ? "Y" : "N"; }

}  // namespace

std::vector<ZORDataPoint> ZORUsageInfo::dataPoints() const {
  std::vector<ZORDataPoint> points;
  // Matches the number of push_back calls below; keep them in step when adding a point.
  points.reserve(13);
  points.push_back(point("page-type", pageType_));
  points.push_back(point("hitType", hitType_));
  points.push_back(point("team-name", teamName_));
  points.push_back(point("site_variant", siteVariant_));
  points.push_back(point("page-action", pageAction_));
  points.push_back(point("sub-page-type", subPageType_));
  points.push_back(point("page-type-id", pageTypeID_));
  points.push_back(point("tab-id", tabID_));
  points.push_back(point("pageAssemblyType", pageAssemblyType_));
  points.push_back(point("is-customer-hit", flag(customerHit_)));
  points.push_back(point("is-plume-customer", flag(plumeCustomer_)));
  // Without PRID data both points are still added, but carry no value.
  points.push_back(point("groupingPRID", pridData_ ? pridData_->groupingPRID() : std::nullopt));
  points.push_back(point("ProductGlId", pridData_ ? pridData_->productGLID() : std::nullopt));
  return points;
}
