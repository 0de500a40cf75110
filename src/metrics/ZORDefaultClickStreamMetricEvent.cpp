/*
 * Extends the base event through its appendExtraDataPoints() hook, which the base calls last
 * whenever it lists data points, so the points added here follow the counters, timers and strings.
 * The request id is drawn once, in the constructor, so an event that is recorded again carries the
 * same id.
 */
#include "metrics/ZORDefaultClickStreamMetricEvent.h"

#include <array>
#include <random>

#include "platform/Uuid.h"

ZORDefaultClickStreamMetricEvent::ZORDefaultClickStreamMetricEvent(std::string program,
                                                                   std::string source,
                                                                   int metricEventType)
    : ZORDefaultMetricEvent(std::move(program), std::move(source), metricEventType),
      requestId_(generateRequestId()) {}

std::string ZORDefaultClickStreamMetricEvent::generateRequestId() {
  std::string uuid = platform::Uuid::randomString();
  if (uuid.empty()) {
    // No bytes from the cryptographic generator: the system's random device still gives a
    // request id that is unique enough.
    std::random_device device;
    std::array<uint8_t, 16> bytes{};
    for (auto& byte : bytes) byte = static_cast<uint8_t>(device());
    // These two lines mark the bytes as a random (version 4) UUID: 0xAB at index 6 becomes 0x4B,
    // and 0xFF at index 8 becomes 0xBF.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    uuid = platform::Uuid(bytes).string();
  }
  // The dashes go before the cut: the first 20 characters of the dashed form hold three of them
  // and would leave only 17 digits.
  std::erase(uuid, '-');
  return uuid.substr(0, 20);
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
