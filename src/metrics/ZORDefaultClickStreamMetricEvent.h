#pragma once

#include "metrics/ZORClickStreamMetricEvent.h"
#include "metrics/ZORDefaultMetricEvent.h"

// The plain click-stream event. Its data points are the base event's, then the usage,
// impression and e-commerce points of the descriptors that are set, then always "RequestId"
// (DISCRETE), so recording it always yields an entry. clear() keeps the request id and the
// descriptors. Not locked: one thread at a time.
class ZORDefaultClickStreamMetricEvent : public ZORDefaultMetricEvent,
                                         public ZORClickStreamMetricEvent {
 public:
  ZORDefaultClickStreamMetricEvent(std::string program, std::string source, int metricEventType);

  // A new request id: the first 20 of the 32 upper-case hexadecimal digits of a random UUID.
  static std::string generateRequestId();

  bool validateMetricEvent() const override;
  const std::string& requestId() const override { return requestId_; }
  const std::shared_ptr<ZORUsageInfo>& usageInfo() const override { return usageInfo_; }
  void setUsageInfo(std::shared_ptr<ZORUsageInfo> usageInfo) override {
    usageInfo_ = std::move(usageInfo);
  }
  const std::shared_ptr<ZORImpressionTrackingData>& impressionTrackingData() const override {
    return impressionTrackingData_;
  }
  void setImpressionTrackingData(std::shared_ptr<ZORImpressionTrackingData> data) override {
    impressionTrackingData_ = std::move(data);
  }
  const std::shared_ptr<CMIECommerceInfo>& eCommerceInfo() const override { return eCommerceInfo_; }
  void setECommerceInfo(std::shared_ptr<CMIECommerceInfo> eCommerceInfo) override {
    eCommerceInfo_ = std::move(eCommerceInfo);
  }

 protected:
  // Usage, impression and e-commerce points, then "RequestId".
  void appendExtraDataPoints(std::vector<ZORDataPoint>& points) const override;

 private:
  std::string requestId_;
  std::shared_ptr<ZORUsageInfo> usageInfo_;
  std::shared_ptr<ZORImpressionTrackingData> impressionTrackingData_;
  std::shared_ptr<CMIECommerceInfo> eCommerceInfo_;
};
