// An answer service that does not answer is reported once, however often the configuration is
// tried again.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/delegate/AppDelegateTestSupport.h"
#include "app/service/ZubClientNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/StringTable.h"
#include "support/ScopedEnvironment.h"

namespace {

class ZubServiceUnreachableTest : public apptest::AppDelegateFixture {};

// The user hears it too, once, in the conversation: why every question will get "something went
// wrong". Without a service set, the message says that none is.
TEST_F(ZubServiceUnreachableTest, AServiceThatDoesNotAnswerIsReportedOnce) {
  struct Case {
    const char* name;
    std::string service;  // the endpoint; empty: none set
    const char* message;
  };
  const Case cases[] = {
      {"a service that does not answer", "http://127.0.0.1:9/app-service/",
       "ANSWER_SERVICE_UNREACHABLE"},
      {"no service set", "", "NO_ANSWER_SERVICE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZubVordaClient::setServiceURLOverride(c.service);
    testsupport::ScopedEnvironment environment;
    environment.unset("ZUB_SERVICE_URL");
    std::vector<std::string> told;
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        ZubClientMessageNotification, nullptr, [&told](const platform::Notification& note) {
          if (const nlohmann::json* line = note.userInfo.json("byTheWay")) {
            told.push_back(line->value("text", ""));
          }
        });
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
    // Both refreshes fail as well before the limit: the stand-in port is closed.
    loop.runFor(1);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(told, std::vector<std::string>{platform::StringTable::localizedString(c.message)});
    app_->applicationWillResignActive();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    app_->applicationWillTerminate();
    app_.reset();
    std::filesystem::remove(storePath());
  }
}

}  // namespace
