// Leaving while a question is being stored: the application always leaves, with the question in
// the store, wherever the stop falls among the question's saves and their merges.
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/delegate/AppDelegateTestSupport.h"
#include "app/service/ZubClient.h"
#include "app/store/ZubPersistantStoreManager.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/TestHttpServer.h"

namespace {

using nlohmann::json;

class AppLeavingTest : public apptest::AppDelegateFixture {
 protected:
  void SetUp() override {
    AppDelegateFixture::SetUp();
    // The answer comes at once, so that it is often stored while the application leaves.
    server_.setHandler([](const testsupport::RecordedRequest& request) {
      json body = json::parse(request.body, nullptr, false);
      json reply = {{"requestId", body.is_object() ? body.value("requestId", "") : ""},
                    {"answer", {{"template", "answer"}, {"fullAnswerText", "Three hundred."}}}};
      testsupport::ScriptedReply scripted;
      scripted.body = reply.dump();
      scripted.contentType = "application/json";
      return scripted;
    });
    server_.setRequestsPerConnection(1);
    ASSERT_TRUE(server_.start());
    ZubVordaClient::setServiceURLOverride(server_.url("/app-service/"));
    // Runs on the saving thread before the application's merge of each save.
    saveToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::ManagedObjectContext::kDidSaveNotification, nullptr,
        [this](const platform::Notification&) {
          if (++saves_ == stopAtSave_.load()) stopNow_ = true;
        });
  }
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(saveToken_);
    AppDelegateFixture::TearDown();
    server_.stop();
  }

  // The stored question with `requestId`, read afresh from the store file.
  std::optional<std::string> storedQuestion(const std::filesystem::path& path,
                                            const std::string& requestId) {
    auto store = platform::PersistentStore::open(path, ZubModel::shared());
    if (!store) return std::nullopt;
    auto context = platform::ManagedObjectContext::create(*store);
    auto found = context->executeFetchRequest(platform::FetchRequest(ZubAnswer::entityName()));
    if (!found) return std::nullopt;
    for (const auto& object : *found) {
      auto answer = std::dynamic_pointer_cast<ZubAnswer>(object);
      if (answer && answer->requestID() == requestId) return answer->inputText();
    }
    return std::nullopt;
  }

  testsupport::TestHttpServer server_;
  platform::ObserverToken saveToken_ = 0;
  std::atomic<int> saves_{0};
  std::atomic<int> stopAtSave_{0};
  std::atomic<bool> stopNow_{false};
};

// The stop comes when the question's n-th save (queued, sent, answered) has been written and
// its merge is about to be asked of the main loop, or after n turns of the loop; the loop does
// not run between the stop and leaving.
TEST_F(AppLeavingTest, LeavingAroundAQuestionsSavesAlwaysEndsWithTheQuestionStored) {
  constexpr int kMoments = 24;
  for (int moment = 0; moment < kMoments; ++moment) {
    SCOPED_TRACE(moment);
    const std::filesystem::path path = dir_ / std::to_string(moment) / "Zub.cd.sqlite";
    ZubAppDelegate::Options options;
    options.screens = std::make_shared<apptest::RecordingScreens>();
    options.storePath = path;
    options.serviceHost = "127.0.0.1";
    options.reachability = [](const std::string&) { return 1; };
    options.fatalError = [this](const platform::Error& error) { fatal_ = error.toString(); };
    options.locationManager = std::make_shared<ZubLocationManager>(std::nullopt);
    app_ = ZubAppDelegate::create(std::move(options));
    ASSERT_TRUE(launch()) << fatal_;

    saves_ = 0;
    stopNow_ = false;
    const bool bySave = moment % 2 == 0;
    stopAtSave_ = bySave ? 1 + (moment / 2) % 3 : 0;
    const std::string question = "how tall is the tower, number " + std::to_string(moment);
    std::string requestId = app_->zubClient()->sendZubQuery(question, {}, ZubQueryTypeText);
    if (bySave) {
      platform::RunLoop::main().runUntil([this] { return stopNow_.load(); }, 10);
    } else {
      for (int turn = 0; turn < moment; ++turn) platform::RunLoop::main().runPending();
    }
    app_->applicationWillResignActive();
    app_->applicationWillTerminate();
    app_.reset();

    EXPECT_EQ(storedQuestion(path, requestId), question);
  }
}

// Questions without an answer when the application leaves are recorded as failed before the
// session's last upload, which takes them along; none is left to be recorded after it.
TEST_F(AppLeavingTest, UnansweredQuestionsAreRecordedBeforeTheLastUpload) {
  server_.setHandler([](const testsupport::RecordedRequest&) {
    testsupport::ScriptedReply never;
    never.delay = 600;  // no answer before the application leaves
    return never;
  });
  ASSERT_TRUE(launch()) << fatal_;
  std::string sent = app_->zubClient()->sendZubQuery("how far is the moon", {}, ZubQueryTypeText);
  app_->zubClient()->startZubQuery();  // the keyboard opened, nothing asked
  std::string started = app_->zubClient()->nextRequestID();

  app_->applicationWillResignActive();
  app_->applicationWillTerminate();
  std::vector<apptest::CountingMetricsManager::Recorded> recorded = metrics_->recorded();
  std::vector<size_t> uploads = metrics_->uploads();
  ASSERT_FALSE(uploads.empty());
  std::set<std::string> failed;
  for (size_t i = 0; i < recorded.size(); ++i) {
    if (recorded[i].source != "ZubQuery") continue;
    EXPECT_LT(i, uploads.back()) << "recorded after the last upload";
    for (const ZORDataPoint& point : recorded[i].points) {
      if (point.name() == "requestId") failed.insert(point.value().value_or(""));
    }
  }
  EXPECT_EQ(failed, (std::set<std::string>{sent, started}));
  app_.reset();
  size_t queries = 0;
  for (const auto& r : metrics_->recorded()) queries += r.source == "ZubQuery" ? 1 : 0;
  EXPECT_EQ(queries, 2u);
}

}  // namespace
