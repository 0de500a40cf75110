#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "metrics/ZORDataPoint.h"

// The order side of a page hit. Not locked: one thread at a time.
class CMIECommerceInfo {
 public:
  CMIECommerceInfo(std::optional<std::string> pageAction,
                   std::optional<std::map<std::string, std::string>> orderData)
      : pageAction_(std::move(pageAction)), orderData_(std::move(orderData)) {}

  const std::optional<std::string>& pageAction() const { return pageAction_; }
  const std::optional<std::map<std::string, std::string>>& orderData() const { return orderData_; }
  bool isPlumeEligibleItem() const { return plumeEligibleItem_; }
  void setPlumeEligibleItem(bool value) { plumeEligibleItem_ = value; }
  bool isGlanceView() const { return glanceView_; }
  void setGlanceView(bool value) { glanceView_ = value; }

  // "ecommerce-page-action", "order-data" (key list), "is-plume-eligible-item",
  // "is-glance-view", as CLICKSTREAM points.
  std::vector<ZORDataPoint> dataPoints() const;

 private:
  std::optional<std::string> pageAction_;
  std::optional<std::map<std::string, std::string>> orderData_;
  bool plumeEligibleItem_ = false;
  bool glanceView_ = false;
};
