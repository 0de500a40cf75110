// Activation: the configuration timer, the reachability polling, the configuration reply, the
// screens' timing and "zub" URLs.
#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/delegate/AppDelegateTestSupport.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubNetworkStatus.h"
#include "platform/Preferences.h"
#include "ui/NavigationController.h"
#include "ui/ViewController.h"

namespace {

using nlohmann::json;

constexpr const char* kConfigSource = "ZubAppDelegate";

class AppActivationTest : public apptest::AppDelegateFixture {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<platform::VirtualClock>(1'700'000'000'000);
    platform::Clock::setCurrent(clock_);
    AppDelegateFixture::SetUp();
    auto defaults = platform::Preferences::standard();
    for (const char* key : {"kZub_Timeout", "kZub_Timeout_Text"}) defaults->removeObjectForKey(key);
  }
  void TearDown() override {
    AppDelegateFixture::TearDown();
    platform::Clock::setCurrent(nullptr);
  }

  std::shared_ptr<platform::VirtualClock> clock_;
};

TEST_F(AppActivationTest, TheConfigurationIsFetchedAtActivationAndEveryThirtySecondsWhileActive) {
  ASSERT_TRUE(launch());
  auto& loop = platform::RunLoop::main();
  app_->applicationDidBecomeActive();
  EXPECT_EQ(metrics_->made(kConfigSource), 1u);
  ASSERT_TRUE(app_->configTimer());
  EXPECT_EQ(app_->configTimer()->interval(), 30);
  EXPECT_EQ(app_->configTimer()->tolerance(), 3);

  loop.runFor(29);
  EXPECT_EQ(metrics_->made(kConfigSource), 1u);
  loop.runFor(66);  // t = 95: at 30, 60 and 90
  EXPECT_EQ(metrics_->made(kConfigSource), 4u);

  app_->applicationWillResignActive();
  EXPECT_FALSE(app_->configTimer());
  loop.runFor(120);
  EXPECT_EQ(metrics_->made(kConfigSource), 4u);

  // The next activation sends at once and starts a new timer.
  app_->applicationDidBecomeActive();
  EXPECT_EQ(metrics_->made(kConfigSource), 5u);
  loop.runFor(30);
  EXPECT_EQ(metrics_->made(kConfigSource), 6u);
  EXPECT_TRUE(metrics_->allMadeOnMainLoop(kConfigSource));
}

TEST_F(AppActivationTest, ReachabilityIsPolledEveryTwoSecondsByOneLoopForTheProcess) {
  ASSERT_TRUE(launch());
  auto& loop = platform::RunLoop::main();
  EXPECT_EQ(ZubAppDelegate::networkStatus(), 0);
  app_->applicationDidBecomeActive();
  loop.runFor(10);  // polls at 0, 2, 4, 6, 8 and 10
  EXPECT_EQ(polls_.load(), 6);
  EXPECT_EQ(ZubAppDelegate::networkStatus(), 1);
  EXPECT_EQ(ZubNetworkStatus::current(), 1);

  // Another activation neither starts a second loop nor stops the first; resigning does not
  // stop it either.
  app_->applicationWillResignActive();
  loop.runFor(4);
  EXPECT_EQ(polls_.load(), 8);
  app_->applicationDidBecomeActive();
  loop.runFor(4);
  EXPECT_EQ(polls_.load(), 10);
}

TEST_F(AppActivationTest, OneNetworkStatusIsUnreachableUntilTheFirstPollSaysOtherwise) {
  ZubNetworkStatus::setCurrent(2);  // left over from an earlier run of the application
  ASSERT_TRUE(launch());
  // Before the first poll every reader sees the same "not reachable".
  EXPECT_EQ(ZubAppDelegate::networkStatus(), 0);
  EXPECT_EQ(ZubNetworkStatus::current(), 0);
  auto question = ZubAnswer::insertInManagedObjectContext(app_->managedObjectContext());
  question->setQueued(1.0);
  EXPECT_EQ(question->noResultText(), ZubAnswer::unreachableText());
  app_->applicationDidBecomeActive();
  platform::RunLoop::main().runFor(1);
  EXPECT_EQ(ZubAppDelegate::networkStatus(), 1);
  EXPECT_EQ(ZubNetworkStatus::current(), 1);
}

TEST_F(AppActivationTest, StatusChangesFetchTheConfigurationOnlyWhenThePreviousStatusWasReachable) {
  std::mutex mutex;
  std::deque<int> script = {0, 1, 2, 0, 1};
  make();
  ZubAppDelegate::Options options;
  app_.reset();
  options.screens = screens_;
  options.storePath = storePath();
  options.serviceHost = "127.0.0.1";
  options.reachability = [&](const std::string&) {
    std::lock_guard lock(mutex);
    int status = script.empty() ? 1 : script.front();
    if (!script.empty()) script.pop_front();
    return status;
  };
  app_ = ZubAppDelegate::create(std::move(options));
  ASSERT_TRUE(launch());
  app_->applicationDidBecomeActive();
  EXPECT_EQ(metrics_->made(kConfigSource), 1u);
  platform::RunLoop::main().runFor(9);  // 0 -> 1 -> 2 -> 0 -> 1, then 1
  // One request at activation, then one for 1 -> 2 and one for 2 -> 0; none for 0 -> 1.
  EXPECT_EQ(metrics_->made(kConfigSource), 3u);
  // Requests started by a status change run on the main loop, like the others.
  EXPECT_TRUE(metrics_->allMadeOnMainLoop(kConfigSource));
}

TEST_F(AppActivationTest, TheConfigurationReplyStoresWhatItCarries) {
  ASSERT_TRUE(launch());
  auto defaults = platform::Preferences::standard();
  auto& client = *app_->vordaClient();
  struct Case {
    const char* name;
    json reply;
    std::optional<std::string> timeout;
    std::optional<std::string> timeoutText;
    std::optional<std::string> asr;
  };
  // Each case starts from the state the previous one left.
  const Case cases[] = {
      {"nothing yet", json::object(), std::nullopt, std::nullopt, std::nullopt},
      {"all three",
       {{"timeout", 15000}, {"timeoutText", "late"}, {"asrEndpoint", "https://asr.test/s?x=1"}},
       "15000",
       "late",
       "https://asr.test/s?x=1"},
      {"timeout 0 and empty values keep the old ones",
       {{"timeout", 0}, {"timeoutText", ""}, {"asrEndpoint", ""}},
       "15000",
       "late",
       "https://asr.test/s?x=1"},
      {"numeric string", {{"timeout", "8000"}}, "8000", "late", "https://asr.test/s?x=1"},
      {"values of the wrong kind are ignored",
       {{"timeout", "soon"}, {"timeoutText", 5}, {"asrEndpoint", "not a url"}},
       "8000",
       "late",
       "https://asr.test/s?x=1"},
      {"an array reply changes nothing", json::array({1}), "8000", "late",
       "https://asr.test/s?x=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_->zubVordaClient(client, c.reply);
    EXPECT_EQ(defaults->stringForKey("kZub_Timeout"), c.timeout);
    EXPECT_EQ(defaults->stringForKey("kZub_Timeout_Text"), c.timeoutText);
    std::optional<platform::Url> asr = app_->signedASRURL();
    EXPECT_EQ(asr ? std::optional<std::string>(asr->absoluteString()) : std::nullopt, c.asr);
  }
  // Stored values reach the file.
  platform::Preferences reread(defaults->file());
  EXPECT_EQ(reread.integerForKey("kZub_Timeout"), 8000);
}

TEST_F(AppActivationTest, TheConfigurationEventIsRecordedForTheFirstReplyOnly) {
  ASSERT_TRUE(launch());
  app_->refreshConfiguration();
  ASSERT_TRUE(app_->configEvent());
  app_->zubVordaClient(*app_->vordaClient(), json::object());
  EXPECT_FALSE(app_->configEvent());
  app_->zubVordaClient(*app_->vordaClient(), json::object());
  auto recorded = metrics_->recorded(kConfigSource);
  ASSERT_EQ(recorded.size(), 1u);
  ASSERT_EQ(recorded[0].points.size(), 1u);
  EXPECT_EQ(recorded[0].points[0].name(), "SlashInit");

  // A refresh while one is outstanding drops the earlier event unrecorded.
  app_->refreshConfiguration();
  app_->refreshConfiguration();
  app_->zubVordaClient(*app_->vordaClient(), json::object());
  EXPECT_EQ(metrics_->recorded(kConfigSource).size(), 2u);
}

TEST_F(AppActivationTest, ScreensOnTheInnerStackAreTimedWhileActiveAndTheSessionIsRecorded) {
  // Resigning before the main screen exists stops no screen and still records the session.
  make();
  app_->applicationWillFinishLaunching();
  app_->applicationDidFinishLaunching(std::nullopt);
  app_->applicationDidBecomeActive();
  app_->applicationWillResignActive();
  EXPECT_EQ(metrics_->recorded(kZubMetricSourceApplication).size(), 1u);  // the session
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return app_->isLaunchFinished(); }, 10));

  auto root = std::make_shared<ui::ViewController>();
  auto pushed = std::make_shared<ui::ViewController>();
  screens_->main->navigation = std::make_shared<ui::NavigationController>();
  screens_->main->navigation->pushViewController(root, false);
  screens_->main->navigation->pushViewController(pushed, false);
  app_->applicationDidBecomeActive();
  EXPECT_EQ(metrics_->made("ViewController"), 2u);
  app_->applicationWillResignActive();
  EXPECT_EQ(metrics_->recorded("ViewController").size(), 2u);
}

TEST_F(AppActivationTest, ZubURLsAskTheirQuestionOnALaterTurnAsAByTheWayQuestion) {
  ASSERT_TRUE(launch());
  struct Case {
    const char* url;
    bool accepted;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {"zub://query/?question=What+time+is+it%3F", true, "What time is it?"},
      {"zub://query/ask?question=caf%C3%A9+hours&other=1", true, "café hours"},
      // The store-deletion command from a link is an ordinary question: only typing clears.
      {"zub://query/ask?question=__nxjhrjlqjnndquvhq__", true, "__nxjhrjlqjnndquvhq__"},
      {"zub://query?question=What+time+is+it%3F", true, std::nullopt},  // no path
      {"zub://other/ask?question=hello", true, std::nullopt},
      {"zub://query/ask?question=", true, std::nullopt},
      {"zub://query/ask", true, std::nullopt},
      // A bad escape in another parameter costs only that parameter.
      {"zub://query/ask?question=Hi&ref=50%", true, "Hi"},
      {"zub://query/ask?ref=%zz&question=caf%C3%A9", true, "café"},
      // A question that cannot be read is refused, not dropped without a word.
      {"zub://query/ask?question=50%", false, std::nullopt},
      {"zub://query/ask?question=%FF%FE&ref=1", false, std::nullopt},
      {"https://example.com/ask?question=hello", false, std::nullopt},
      {"mailto:someone@example.com", false, std::nullopt},
  };
  auto& sent = screens_->main->sent;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    sent.clear();
    EXPECT_EQ(app_->openURL(c.url), c.accepted);
    EXPECT_TRUE(sent.empty());  // never inside the call
    platform::RunLoop::main().runPending();
    if (c.sent) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].text, *c.sent);
      EXPECT_EQ(sent[0].type, ZubQueryTypeBTW);
      EXPECT_EQ(sent[0].interpretations, 0u);
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
}

}  // namespace
