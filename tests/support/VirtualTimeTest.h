#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "platform/Clock.h"

namespace testsupport {

// Installs a fresh VirtualClock for each test and restores the system clock afterwards.
class VirtualTimeTest : public testing::Test {
 protected:
  void SetUp() override { platform::Clock::setCurrent(clock_); }
  void TearDown() override { platform::Clock::setCurrent(nullptr); }

  std::shared_ptr<platform::VirtualClock> clock_ = std::make_shared<platform::VirtualClock>();
};

}  // namespace testsupport
