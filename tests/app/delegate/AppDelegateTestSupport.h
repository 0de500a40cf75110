#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ZubLocationManager.h"
#include "app/delegate/ZubAppDelegate.h"
#include "app/interfaces/ZubApplicationScreens.h"
#include "app/interfaces/ZubMainScreen.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubModel.h"
#include "app/service/ZubVordaClient.h"
#include "metrics/ZORDefaultMetricEvent.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/TempDir.h"

namespace apptest {

// A metrics manager that notes every event made (source, and whether on the main loop) and every
// event recorded (source and data points). Any thread.
class CountingMetricsManager : public ZubMetricsManager {
 public:
  struct Made {
    std::string source;
    bool onMainLoop;
  };
  struct Recorded {
    std::string source;
    std::vector<ZORDataPoint> points;
  };

  CountingMetricsManager() : ZubMetricsManager(nullptr) {}
  std::shared_ptr<ZORMetricEvent> metricEventWithSource(std::string source) override {
    std::lock_guard lock(mutex_);
    made_.push_back({source, platform::RunLoop::main().isCurrent()});
    return std::make_shared<ZORDefaultMetricEvent>("DedeZIDaz", source, 0);
  }
  void recordMetricEvent(ZORMetricEvent& event) override {
    std::lock_guard lock(mutex_);
    recorded_.push_back({event.source(), event.dataPointsAndClear()});
  }
  // Notes how many events had been recorded at each upload.
  void uploadMetrics() override {
    std::lock_guard lock(mutex_);
    uploads_.push_back(recorded_.size());
  }
  std::vector<size_t> uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
  }
  // Every event recorded so far, in order.
  std::vector<Recorded> recorded() const {
    std::lock_guard lock(mutex_);
    return recorded_;
  }
  size_t made(const std::string& source) const {
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const Made& m : made_) count += m.source == source ? 1 : 0;
    return count;
  }
  bool allMadeOnMainLoop(const std::string& source) const {
    std::lock_guard lock(mutex_);
    for (const Made& m : made_) {
      if (m.source == source && !m.onMainLoop) return false;
    }
    return true;
  }
  std::vector<Recorded> recorded(const std::string& source) const {
    std::lock_guard lock(mutex_);
    std::vector<Recorded> result;
    for (const Recorded& r : recorded_) {
      if (r.source == source) result.push_back(r);
    }
    return result;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Made> made_;
  std::vector<Recorded> recorded_;
  std::vector<size_t> uploads_;
};

// A main screen that notes the questions it was asked to send. Main loop only.
class RecordingMainScreen : public ZubMainScreen {
 public:
  struct Sent {
    std::string text;
    ZubQueryType type;
    size_t interpretations;
  };
  bool sendQuery(const std::string& text, ZubQueryType type,
                 const ZubClient::Interpretations& interpretations) override {
    sent.push_back({text, type, interpretations.size()});
    return true;
  }
  void handleURL(const std::optional<platform::Url>&) override {}
  std::shared_ptr<ui::NavigationController> navigationController() override { return navigation; }
  void showUnsavedAnswersNotice(const std::string& text) override { notice = text; }
  void clearUnsavedAnswersNotice() override { notice.reset(); }

  std::vector<Sent> sent;
  // The unsaved-answers notice shown now.
  std::optional<std::string> notice;
  std::shared_ptr<ui::NavigationController> navigation;
};

// Screens that note what start-up showed, with a recording main screen.
class RecordingScreens : public ZubApplicationScreens {
 public:
  void showSplash() override { splash = true; }
  void showLoadingView() override {
    loadingView = true;
    if (onLoadingView) onLoadingView();
  }
  std::shared_ptr<ZubMainScreen> makeMainScreen() override {
    ++made;
    return main;
  }
  void installMainScreen(const std::shared_ptr<ZubMainScreen>& screen) override {
    installed = screen;
  }

  bool splash = false;
  bool loadingView = false;
  std::function<void()> onLoadingView;
  int made = 0;
  std::shared_ptr<RecordingMainScreen> main = std::make_shared<RecordingMainScreen>();
  std::shared_ptr<ZubMainScreen> installed;
};

// An application delegate over a private store, recording screens and metrics, a scripted
// reachability, and an answer service at a closed loopback port (nothing answers).
class AppDelegateFixture : public testing::Test {
 protected:
  void SetUp() override {
    ZubMetricsManager::setSharedInstance(metrics_);
    ZubVordaClient::setServiceURLOverride("http://127.0.0.1:9/app-service/");
  }
  void TearDown() override {
    if (app_) {
      app_->applicationWillTerminate();
      app_.reset();
    }
    platform::RunLoop::main().runPending();
    ZubVordaClient::setServiceURLOverride("");
    ZubMetricsManager::setSharedInstance(nullptr);
  }

  std::filesystem::path storePath() const { return dir_ / "Zub.cd.sqlite"; }

  std::shared_ptr<ZubAppDelegate> make() {
    ZubAppDelegate::Options options;
    options.screens = screens_;
    options.storePath = storePath();
    options.serviceHost = "127.0.0.1";
    options.reachability = [this](const std::string&) {
      ++polls_;
      return status_.load();
    };
    options.fatalError = [this](const platform::Error& error) { fatal_ = error.toString(); };
    options.locationManager = std::make_shared<ZubLocationManager>(std::nullopt);
    app_ = ZubAppDelegate::create(std::move(options));
    return app_;
  }

  // Launches and runs the main loop until the main screen is in place (or start-up gave up).
  bool launch() {
    if (!app_) make();
    app_->applicationWillFinishLaunching();
    EXPECT_TRUE(app_->applicationDidFinishLaunching(std::nullopt));
    return platform::RunLoop::main().runUntil(
        [this] { return app_->isLaunchFinished() || !fatal_.empty(); }, 10);
  }

  // The records of `entity` in a fresh context of the open store.
  template <class T>
  std::vector<std::shared_ptr<T>> all() {
    std::vector<std::shared_ptr<T>> result;
    auto context = platform::ManagedObjectContext::create(app_->persistentStoreCoordinator());
    auto fetched = context->executeFetchRequest(platform::FetchRequest(T::entityName()));
    EXPECT_TRUE(fetched);
    if (!fetched) return result;
    for (const auto& object : *fetched) {
      if (auto typed = std::dynamic_pointer_cast<T>(object)) result.push_back(typed);
    }
    return result;
  }

  testsupport::TempDir dir_;
  std::shared_ptr<CountingMetricsManager> metrics_ = std::make_shared<CountingMetricsManager>();
  std::shared_ptr<RecordingScreens> screens_ = std::make_shared<RecordingScreens>();
  std::atomic<int> status_{1};
  std::atomic<int> polls_{0};
  std::string fatal_;
  std::shared_ptr<ZubAppDelegate> app_;
};

}  // namespace apptest
