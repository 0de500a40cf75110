#include "metrics/ZORDefaultClickStreamMetricEvent.h"

#include <openssl/rand.h>

#include <random>

ZORDefaultClickStreamMetricEvent::ZORDefaultClickStreamMetricEvent(std::string program,
                                                                   std::string source,
                                                                   int metricEventType)
    : ZORDefaultMetricEvent(std::move(program), std::move(source), metricEventType),
      requestId_(generateRequestId()) {}

std::string ZORDefaultClickStreamMetricEvent::generateRequestId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  digits.reserve(32);
  for (unsigned char byte : bytes) {
    digits += kHex[byte >> 4];
    digits += kHex[byte & 0x0F];
  }
  return digits.substr(0, 20);
}

bool ZORDefaultClickStreamMetricEvent::validateMetricEvent() const {
  return usageInfo_ != nullptr || impressionTrackingData_ != nullptr || eCommerceInfo_ != nullptr;
}

void ZORDefaultClickStreamMetricEvent::appendExtraDataPoints(
    std::vector<ZORDataPoint>& points) const {
  auto append = [&points](std::vector<ZORDataPoint> more) {
    for (auto& point : more) points.push_back(std::move(point));
  };
  if (usageInfo_) append(usageInfo_->dataPoints());
  if (impressionTrackingData_) append(impressionTrackingData_->dataPoints());
  if (eCommerceInfo_) append(eCommerceInfo_->dataPoints());
  points.emplace_back("RequestId", requestId_, 1, DISCRETE);
}
