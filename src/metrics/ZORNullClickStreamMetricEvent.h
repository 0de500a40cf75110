#pragma once

#include "metrics/ZORClickStreamMetricEvent.h"
#include "metrics/ZORNullMetricEvent.h"

// A click-stream event that records nothing: an empty request id, descriptors that can be set and
// read back, no data points, and never valid. Not locked: one thread at a time.
class ZORNullClickStreamMetricEvent : public ZORNullMetricEvent, public ZORClickStreamMetricEvent {
 public:
  ZORNullClickStreamMetricEvent(std::string program, std::string source, int metricEventType)
      : ZORNullMetricEvent(std::move(program), std::move(source), metricEventType) {}

  bool validateMetricEvent() const override { return false; }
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

 private:
  std::string requestId_;
  std::shared_ptr<ZORUsageInfo> usageInfo_;
  std::shared_ptr<ZORImpressionTrackingData> impressionTrackingData_;
  std::shared_ptr<CMIECommerceInfo> eCommerceInfo_;
};
