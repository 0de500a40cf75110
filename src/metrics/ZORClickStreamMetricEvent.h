#pragma once

#include <memory>
#include <string>

#include "metrics/CMIECommerceInfo.h"
#include "metrics/ZORImpressionTrackingData.h"
#include "metrics/ZORMetricEvent.h"
#include "metrics/ZORUsageInfo.h"

// A metric event that describes one page hit: besides what every event collects it has a request
// id and up to three descriptors, each turned into CLICKSTREAM points.
class ZORClickStreamMetricEvent : public virtual ZORMetricEvent {
 public:
  // True when at least one descriptor is set.
  virtual bool validateMetricEvent() const = 0;
  virtual const std::string& requestId() const = 0;
  virtual const std::shared_ptr<ZORUsageInfo>& usageInfo() const = 0;
  virtual void setUsageInfo(std::shared_ptr<ZORUsageInfo> usageInfo) = 0;
  virtual const std::shared_ptr<ZORImpressionTrackingData>& impressionTrackingData() const = 0;
  virtual void setImpressionTrackingData(std::shared_ptr<ZORImpressionTrackingData> data) = 0;
  virtual const std::shared_ptr<CMIECommerceInfo>& eCommerceInfo() const = 0;
  virtual void setECommerceInfo(std::shared_ptr<CMIECommerceInfo> eCommerceInfo) = 0;
};
