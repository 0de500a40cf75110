#pragma once

#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include "metrics/ZORDataPoint.h"
#include "platform/Clock.h"

// Installs a virtual clock for the test and restores the system clock afterwards; at(ms) sets the
// wall time in milliseconds since 1970.
class MetricsClockTest : public testing::Test {
 protected:
  void SetUp() override { platform::Clock::setCurrent(clock_); }
  void TearDown() override { platform::Clock::setCurrent(nullptr); }
  void at(int64_t millis) { clock_->setWallMillis(millis); }

  std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>(0);
};

// Readable data points in test failures.
inline void PrintTo(const ZORDataPoint& point, std::ostream* out) {
  *out << point.description() << " kind " << point.dataPointType();
}
