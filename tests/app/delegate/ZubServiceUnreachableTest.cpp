// An answer service that does not answer is reported once, however often the configuration is
// tried again.
#include <gtest/gtest.h>

#include "app/delegate/AppDelegateTestSupport.h"

namespace {

class ZubServiceUnreachableTest : public apptest::AppDelegateFixture {};

TEST_F(ZubServiceUnreachableTest, AServiceThatDoesNotAnswerIsReportedOnce) {
  // The fixture's service is a closed loopback port.
  ZubAppDelegate::Options options;
  options.screens = screens_;
  options.storePath = storePath();
  options.serviceHost = "127.0.0.1";
  options.reachability = [](const std::string&) { return 1; };
  options.locationManager = std::make_shared<ZubLocationManager>(std::nullopt);
  int reported = 0;
  options.serviceUnreachable = [&reported] { ++reported; };
  app_ = ZubAppDelegate::create(std::move(options));
  ASSERT_TRUE(launch());
  app_->applicationDidBecomeActive();
  auto& loop = platform::RunLoop::main();
  ASSERT_TRUE(loop.runUntil([&] { return reported > 0; }, 10));
  app_->refreshConfiguration();
  app_->refreshConfiguration();
  loop.runFor(1);
  EXPECT_EQ(reported, 1);
  app_->applicationWillResignActive();
}

}  // namespace
