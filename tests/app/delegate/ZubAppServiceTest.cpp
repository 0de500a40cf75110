// Activation against a local answer service: the configuration, what's-new and help requests go
// out, and their replies reach the preferences and the document caches.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/service/ZubJsonCache.h"
#include "app/delegate/AppDelegateTestSupport.h"
#include "app/service/ZubHelpQuestionsCache.h"
#include "app/service/ZubWhatsNewCache.h"
#include "platform/AtomicFile.h"
#include "platform/Locale.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "support/TestHttpServer.h"

namespace {

using nlohmann::json;

class AppServiceTest : public apptest::AppDelegateFixture {
 protected:
  void SetUp() override {
    AppDelegateFixture::SetUp();
    platform::Locale::setOverride("fr_FR");
    auto defaults = platform::Preferences::standard();
    for (const char* key :
         {"kZub_Timeout", "kZub_Timeout_Text", ZubWhatsNewCache::kVersionKey,
          ZubWhatsNewCache::kShowAtLaunchKey, ZubHelpQuestionsCache::kVersionKey}) {
      defaults->removeObjectForKey(key);
    }
    server_.setHandler([](const testsupport::RecordedRequest& request) {
      testsupport::ScriptedReply reply;
      reply.contentType = "application/json";
      std::string target = request.header("X-Tnx-Target").value_or("");
      if (target == "ZubVordaService.Configuration") {
        reply.body =
            R"({"timeout":15000,"timeoutText":"Too slow","asrEndpoint":"http://127.0.0.1:1/speech?sig=1"})";
      } else if (target == "ZubVordaService.WhatsNew") {
        reply.body = R"({"version":50,"text":"Fresh news","showWhatsNew":true})";
      } else if (target == "ZubVordaService.TutorialQuesions") {
        // An error status with a JSON body is a reply all the same.
        reply.status = 500;
        reply.body = R"({"version":"51","categories":[{"title":"Served","questions":["q"]}]})";
      } else {
        reply.status = 404;
      }
      return reply;
    });
    std::error_code ignored;
    std::filesystem::remove_all(platform::Paths::cachesDirectory() / "JSONCache", ignored);
    server_.setRequestsPerConnection(1);
    ASSERT_TRUE(server_.start());
    ZubVordaClient::setServiceURLOverride(server_.url("/app-service/"));
  }
  void TearDown() override {
    AppDelegateFixture::TearDown();
    platform::Locale::setOverride("");
  }

  testsupport::TestHttpServer server_;
};

TEST_F(AppServiceTest, ActivationFetchesTheConfigurationAndRefreshesBothDocuments) {
  ASSERT_TRUE(launch());
  EXPECT_FALSE(app_->isAwaitingFirstConfiguration()) << "nothing asked yet";
  app_->applicationDidBecomeActive();
  // A scripted run waits for the first configuration: the speech service's address comes with it.
  EXPECT_TRUE(app_->isAwaitingFirstConfiguration());
  EXPECT_FALSE(app_->signedASRURL());
  auto defaults = platform::Preferences::standard();
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [&] {
        return !app_->isAwaitingFirstConfiguration() && app_->signedASRURL() &&
               defaults->integerForKey(ZubWhatsNewCache::kVersionKey) == 50 &&
               defaults->integerForKey(ZubHelpQuestionsCache::kVersionKey) == 51;
      },
      30));
  app_->applicationWillResignActive();

  EXPECT_EQ(app_->signedASRURL()->absoluteString(), "http://127.0.0.1:1/speech?sig=1");
  EXPECT_EQ(defaults->integerForKey("kZub_Timeout"), 15000);
  EXPECT_EQ(defaults->stringForKey("kZub_Timeout_Text"), "Too slow");
  EXPECT_TRUE(defaults->boolForKey(ZubWhatsNewCache::kShowAtLaunchKey));
  EXPECT_EQ(ZubWhatsNewCache::whatsNewText(), "Fresh news");
  std::filesystem::path caches = platform::Paths::cachesDirectory() / "JSONCache";
  EXPECT_TRUE(std::filesystem::exists(caches / "whatsnew.fr_FR.json"));
  EXPECT_TRUE(std::filesystem::exists(caches / "questions.fr_FR.json"));
  json categories = ZubHelpQuestionsCache::categories();
  ASSERT_EQ(categories.size(), 1u);
  EXPECT_EQ(categories[0]["title"], "Served");

  // Each request named its activity and carried the device type with the locale.
  std::set<std::string> activities;
  for (const auto& request : server_.requests()) {
    activities.insert(request.header("X-Tnx-Target").value_or(""));
    json body = json::parse(request.body);
    EXPECT_EQ(body["deviceType"]["locale"], "fr_FR");
  }
  EXPECT_EQ(activities,
            (std::set<std::string>{"ZubVordaService.Configuration", "ZubVordaService.WhatsNew",
                                   "ZubVordaService.TutorialQuesions"}));
  auto recorded = metrics_->recorded("ZubAppDelegate");
  EXPECT_EQ(recorded.size(), 1u);  // the configuration request, timed
}

// The window coming to the front becomes active and going to the back resigns, once per change:
// each activation asks for the configuration, what's new and the help questions.
TEST_F(AppServiceTest, TheWindowInFrontIsActiveAndRefreshesOncePerActivation) {
  ASSERT_TRUE(launch());
  auto count = [](const std::vector<testsupport::RecordedRequest>& requests, const char* activity) {
    size_t n = 0;
    for (const auto& request : requests) {
      if (request.header("X-Tnx-Target") == std::string("ZubVordaService.") + activity) ++n;
    }
    return n;
  };
  // In front (at launch), in front again, to the back twice, in front again.
  for (bool front : {true, true, false, false, true}) {
    app_->setActive(front);
    EXPECT_EQ(app_->isActive(), front);
    EXPECT_EQ(app_->configTimer() != nullptr, front);
  }
  auto& loop = platform::RunLoop::main();
  ASSERT_TRUE(loop.runUntil(
      [&] {
        auto requests = server_.requests();
        return count(requests, "Configuration") >= 2 && count(requests, "WhatsNew") >= 2 &&
               count(requests, "TutorialQuesions") >= 2;
      },
      30));
  app_->setActive(false);
  loop.runFor(0.5);
  auto requests = server_.requests();
  EXPECT_EQ(count(requests, "Configuration"), 2u);
  EXPECT_EQ(count(requests, "WhatsNew"), 2u);
  EXPECT_EQ(count(requests, "TutorialQuesions"), 2u);
  EXPECT_FALSE(app_->configTimer());
}

TEST_F(AppServiceTest, ARefresherLivesUntilItsReplyHasBeenHandled) {
  auto refresher = ZubWhatsNewCache::create();
  bool finished = false;
  refresher->setFinished([&] { finished = true; });
  refresher->refreshCachedWhatsNew();
  auto client = refresher->vordaClient();
  refresher->refreshCachedWhatsNew();
  EXPECT_EQ(refresher->vordaClient(), client);  // one client for every request
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return finished; }, 30));
  EXPECT_TRUE(server_.waitForRequests(2, 10));
  // The second of two equal replies was judged against the version the first one stored.
  EXPECT_EQ(platform::Preferences::standard()->integerForKey(ZubWhatsNewCache::kVersionKey), 50);
}

TEST_F(AppServiceTest, AFailedRefreshChangesNothingAndStillFinishes) {
  ZubVordaClient::setServiceURLOverride("http://127.0.0.1:9/app-service/");
  auto refresher = ZubHelpQuestionsCache::create();
  bool finished = false;
  refresher->setFinished([&] { finished = true; });
  refresher->refreshCachedQuestions();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return finished; }, 30));
  EXPECT_EQ(platform::Preferences::standard()->integerForKey(ZubHelpQuestionsCache::kVersionKey),
            0);
  EXPECT_FALSE(std::filesystem::exists(ZubHelpQuestionsCache::cachePath()));
}

}  // namespace
