/*
 * Runs the main screen with its outside services faked and records what it asks of them. The
 * closures made by services() read the fixture's fields at each call, so a test steers the screen
 * by changing fields such as speechURL_ or canSpeak_ and finds the effects in the vectors and
 * counters. SetUp puts process-wide state in place before it makes the client; TearDown drops the
 * screen and client and drains queued work before it takes that state away. A test calls
 * makeScreen() before tapRecord(), which uses screen_ unchecked.
 */
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/conversation/ZubConversationViewController.h"
#include "app/main/ZubMainViewController.h"
#include "app/main/ZubSpeechSession.h"
#include "app/map/ZubMapController.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/service/ZubClient.h"
#include "app/service/ZubClientNotifications.h"
#include "app/service/ZubVordaClient.h"
#include "metrics/ZORDefaultMetricEvent.h"
#include "platform/GlobalQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Preferences.h"
#include "platform/RunLoop.h"
#include "speech/KFSpeechToTextRequest.h"
#include "support/VirtualTimeTest.h"
#include "ui/Accessibility.h"
#include "ui/FakeMusicPlayer.h"
#include "ui/MicrophonePermission.h"
#include "ui/ViewAnimator.h"

namespace mainscreentest {

// Keeps every event recorded, with its source. Any thread.
class RecordingMetrics : public ZubMetricsManager {
 public:
  struct Recorded {
    std::string source;
    std::vector<ZORDataPoint> points;
    // The value of the data point `name`, or nothing.
    std::optional<std::string> value(const std::string& name) const {
      for (const ZORDataPoint& point : points) {
        // The first point with the name wins. A point that has no value gives "", not nothing, so
        // has() is true for it and false only when no point has the name.
        if (point.name() == name) return point.value().value_or("");
      }
      return std::nullopt;
    }
    bool has(const std::string& name) const { return value(name).has_value(); }
  };

  RecordingMetrics() : ZubMetricsManager(nullptr) {}
  std::shared_ptr<ZORMetricEvent> metricEventWithSource(std::string source) override {
    // Each call makes a new event that carries the caller's source, the key by which recorded()
    // later finds it. Making one records nothing; that takes recordMetricEvent().
    return std::make_shared<ZORDefaultMetricEvent>("DedeZIDaz", source, 0);
  }
  void recordMetricEvent(ZORMetricEvent& event) override {
    std::lock_guard lock(mutex_);
    // The entry holds its own source and list of points, so it does not need the caller's event to
    // live on.
    recorded_.push_back({event.source(), event.dataPointsAndClear()});
  }
  // Returns copies made under the lock, in recording order, so a later event from another thread
  // cannot change a result already being checked. No match gives an empty vector.
  std::vector<Recorded> recorded(const std::string& source) const {
    std::lock_guard lock(mutex_);
    std::vector<Recorded> out;
    for (const Recorded& r : recorded_) {
      if (r.source == source) out.push_back(r);
    }
    return out;
  }
  // The sources of every recorded event, in the order they were recorded.
  std::vector<std::string> sources() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Recorded& r : recorded_) out.push_back(r.source);
    return out;
  }

 private:
  // Mutable so that the const readers can lock it too.
  mutable std::mutex mutex_;
  std::vector<Recorded> recorded_;
};

// A speech client that only notes what it was asked.
class FakeSpeechSession : public ZubSpeechSession {
 public:
  explicit FakeSpeechSession(std::vector<std::string>* calls) : calls_(calls) {}
  void startListening() override { calls_->push_back("start"); }
  void stopListening() override { calls_->push_back("stop"); }
  void cancel() override { calls_->push_back("cancel"); }

 private:
  // Borrowed: the vector must outlive the session. The fixture passes the same one to every
  // session, so calls to successive sessions form one sequence that does not say which session got
  // which call.
  std::vector<std::string>* calls_;
};

// The main screen over fakes, on the virtual clock: a real question client whose queries are
// caught as they are queued (its transport points at a closed loopback port), fake speech
// sessions, a fake text-to-speech client and recorded metrics. Animations end at once.
class MainScreenFixture : public testsupport::VirtualTimeTest {
 public:
  void SetUp() override {
    // The base is set up first and torn down last, so all that the fixture does in between happens
    // under its clock.
    VirtualTimeTest::SetUp();
    ui::ViewAnimator::shared().setInterpolates(false);
    ZubMetricsManager::setSharedInstance(metrics_);
    ZubVordaClient::setServiceURLOverride("https://127.0.0.1:9/app-service/");
    ui::MicrophonePermission::setStatus(ui::MicrophonePermission::Status::Granted);
    music_->setPlaybackState(ui::MusicPlayer::PlaybackState::Stopped);
    ui::Accessibility::setScreenReaderRunning(false);
    auto defaults = platform::Preferences::standard();
    // Cleared before each test, so that a value left under one of these keys by an earlier test
    // does not decide what this screen shows.
    for (const char* key : {"vocalizeDisabled", "ZubTutorialShown", "ZubWhatsNewShowAtLaunch"}) {
      defaults->removeObjectForKey(key);
    }
    client_ = ZubClient::create();
    queuedToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        ZubClientQueuedMessageNotification, nullptr, [this](const platform::Notification& note) {
          // Notes without a requestId are passed over. One that has it must carry a query as well,
          // since that is read without a check.
          if (const nlohmann::json* id = note.userInfo.json("requestId")) {
            queued_.push_back({id->get<std::string>(), *note.userInfo.json("query")});
          }
        });
  }

  void TearDown() override {
    screen_.reset();
    client_.reset();
    // The observer captures this fixture, so it has to be removed before the fixture goes. It is
    // still registered while the screen and client are dropped, but no longer while the queues
    // drain.
    platform::NotificationCenter::defaultCenter().removeObserver(queuedToken_);
    // The queue comes before the run loop because background work may post to the main thread.
    // Both are drained while the metrics instance and service address of the test are still in
    // place.
    platform::GlobalQueue::shared()->waitUntilIdle();
    platform::RunLoop::main().runPending();
    ZubVordaClient::setServiceURLOverride("");
    ZubMetricsManager::setSharedInstance(nullptr);
    ui::ViewAnimator::shared().setInterpolates(true);
    VirtualTimeTest::TearDown();
  }

  ZubMainViewController::Services services() {
    ZubMainViewController::Services s;
    s.client = [this] { return client_; };
    s.speechURL = [this] { return speechURL_; };
    s.location = [] { return std::nullopt; };
    // Null unless the test sets context_.
    s.context = [this] { return context_; };
    s.resetStore = [this] { ++resets_; };
    s.injectTransientMessage = [this](const std::string& text, ui::Accessibility::Politeness) {
      messages_.push_back(text);
    };
    s.openApplicationURL = [this](const std::string& url) { openedURLs_.push_back(url); };
    s.makeSpeechSession = [this](std::shared_ptr<KFSpeechToTextRequest> request,
                                 const std::string& url, std::shared_ptr<KFVADConfig> config,
                                 std::weak_ptr<KFSpeechClientDelegate>) {
      // The three vectors grow together, so the same index in each describes one session. The
      // delegate is ignored: the fake session reports nothing back by itself.
      requests_.push_back(request);
      sessionURLs_.push_back(url);
      configs_.push_back(config);
      return std::make_shared<FakeSpeechSession>(&sessionCalls_);
    };
    s.canSpeak = [this] { return canSpeak_; };
    s.speak = [this](const std::string& text) { spoken_.push_back(text); };
    s.cancelSpeech = [this] { ++speechCancels_; };
    s.setSpeechDelegate = [this](std::weak_ptr<ZubTextToSpeechManagerDelegate> d) {
      speechDelegate_ = d;
    };
    s.musicPlayer = music_;
    s.makeConversation = [] {
      auto conversation = ZubConversationViewController::create(ui::TableViewStyle::Grouped);
      conversation->setMapMaker([](ZubConversationViewController::MapPlaces places) {
        return ZubMapController::create(std::move(places));
      });
      return conversation;
    };
    s.makeTutorial = [this](bool whatsNew) -> std::shared_ptr<ui::ViewController> {
      // Notes which kind was asked for, then hands out a bare view controller in place of the real
      // tutorial.
      tutorials_.push_back(whatsNew);
      return std::make_shared<ui::ViewController>();
    };
    return s;
  }

  // Makes the screen and loads its view.
  std::shared_ptr<ZubMainViewController> makeScreen() {
    screen_ = ZubMainViewController::create(services());
    // Called for its effect of loading the view; the result is not needed. A second makeScreen()
    // replaces screen_ but leaves everything recorded so far.
    screen_->view();
    settle();
    return screen_;
  }

  // Lets posted work, work from other threads and short animations finish.
  void settle(double seconds = 0.3) {
    // The order matters: finished background work may have posted to the main loop, which runs
    // that before time moves on. Work due later than `seconds` stays pending, so something due in
    // 0.5 s needs more than the default 0.3.
    platform::GlobalQueue::shared()->waitUntilIdle();
    platform::RunLoop::main().runPending();
    platform::RunLoop::main().runFor(seconds);
  }

  // A record tap, with the permission's answer arriving from another thread.
  void tapRecord() {
    screen_->recordAction();
    settle();
  }

  std::vector<RecordingMetrics::Recorded> speechEvents() const {
    return metrics_->recorded("Speech2");
  }

  struct Queued {
    std::string requestId;
    nlohmann::json query;
  };

  // Made with the fixture, before SetUp installs it. The test framework builds a new fixture for
  // each test, so every test starts with no recorded events.
  std::shared_ptr<RecordingMetrics> metrics_ = std::make_shared<RecordingMetrics>();
  std::shared_ptr<ui::FakeMusicPlayer> music_ = std::make_shared<ui::FakeMusicPlayer>();
  std::shared_ptr<ZubClient> client_;
  std::shared_ptr<ZubMainViewController> screen_;
  std::shared_ptr<platform::ManagedObjectContext> context_;
  std::optional<platform::Url> speechURL_ =
      platform::Url::parse("https://127.0.0.1:9/speech?sig=1").value();
  std::vector<std::string> messages_;
  std::vector<std::string> openedURLs_;
  std::vector<std::string> sessionCalls_;
  std::vector<std::shared_ptr<KFSpeechToTextRequest>> requests_;
  std::vector<std::string> sessionURLs_;
  std::vector<std::shared_ptr<KFVADConfig>> configs_;
  std::vector<std::string> spoken_;
  std::vector<bool> tutorials_;
  std::vector<Queued> queued_;
  // Weak, so that the fixture does not keep the delegate alive; lock it and check for null before
  // use.
  std::weak_ptr<ZubTextToSpeechManagerDelegate> speechDelegate_;
  bool canSpeak_ = true;
  int resets_ = 0;
  int speechCancels_ = 0;
  platform::ObserverToken queuedToken_ = 0;
};

}  // namespace mainscreentest
