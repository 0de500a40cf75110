/*
 * Gives the same four points in a fixed order whatever was set; each flag becomes "Y" or "N".
 */
#include "metrics/CMIECommerceInfo.h"

#include "metrics/ZORUtils.h"

std::vector<ZORDataPoint> CMIECommerceInfo::dataPoints() const {
  std::vector<ZORDataPoint> points;
  points.reserve(4);
  points.emplace_back("ecommerce-page-action", pageAction_, 1, CLICKSTREAM);
  // Without order data the point is still added, carrying no value.
  points.emplace_back(
      "order-data",
      orderData_ ? std::optional<std::string>(ZORUtils::csvDescription(*orderData_)) : std::nullopt,
      1, CLICKSTREAM);
  points.emplace_back("is-plume-eligible-item", std::string(plumeEligibleItem_ ? "Y" : "N"), 1,
                      CLICKSTREAM);
  points.emplace_back("is-glance-view", std::string(glanceView_ ? "Y" : "N"), 1, CLICKSTREAM);
  return points;
}
