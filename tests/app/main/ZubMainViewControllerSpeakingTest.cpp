// The main screen speaks updated answers: which ones, when the speaking state begins and ends,
// the speaker switch, and the user's music around recording and speaking.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/main/MainScreenTestSupport.h"
#include "app/main/ZubTextField.h"
#include "app/models/ZubAnswer.h"
#include "app/models/ZubByTheWay.h"
#include "app/models/ZubModel.h"
#include "app/service/ZubClient.h"
#include "platform/Log.h"
#include "platform/audio/AudioStatus.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ObjectID.h"
#include "platform/store/PersistentStore.h"
#include "speech/KFError.h"
#include "support/TempDir.h"
#include "ui/AudioSession.h"
#include "ui/Button.h"

namespace {

using mainscreentest::MainScreenFixture;
using IDs = std::vector<platform::ObjectID>;

class ZubMainSpeakingTest : public MainScreenFixture {
 public:
  void SetUp() override {
    MainScreenFixture::SetUp();
    auto opened =
        platform::PersistentStore::open(dir_.path() / "Zub.cd.sqlite", ZubModel::shared());
    ASSERT_TRUE(opened) << opened.error().toString();
    store_ = *opened;
    context_ = platform::ManagedObjectContext::create(store_);
  }
  void TearDown() override {
    context_.reset();
    store_.reset();
    MainScreenFixture::TearDown();
  }

  platform::ObjectID answer(const std::string& spoken, const std::string& templateName = "answer") {
    auto record = ZubAnswer::insertInManagedObjectContext(context_);
    record->setSpokenAnswer(spoken);
    record->setTemplate(templateName);
    EXPECT_FALSE(context_->save().has_value());
    return record->objectID();
  }
  platform::ObjectID byTheWay() {
    auto record = std::dynamic_pointer_cast<ZubByTheWay>(context_->insertNewObject("ByTheWay"));
    EXPECT_FALSE(context_->save().has_value());
    return record->objectID();
  }
  static platform::UserInfo save(IDs inserted, IDs updated) {
    platform::UserInfo info;
    info.setObject("inserted", std::make_shared<const IDs>(std::move(inserted)));
    info.setObject("updated", std::make_shared<const IDs>(std::move(updated)));
    return info;
  }

  testsupport::TempDir dir_;
  std::shared_ptr<platform::PersistentStore> store_;
};

TEST_F(ZubMainSpeakingTest, WhichUpdatedAnswersAreSpoken) {
  struct Case {
    const char* name;
    std::function<platform::UserInfo(ZubMainSpeakingTest&)> save;
    std::vector<std::string> spoken;
  };
  const Case cases[] = {
      {"an updated answer", [](auto& t) { return save({}, {t.answer("Hello.")}); }, {"Hello."}},
      {"an inserted answer is not", [](auto& t) { return save({t.answer("Hello.")}, {}); }, {}},
      {"a by-the-way item silences the save",
       [](auto& t) { return save({t.byTheWay()}, {t.answer("Hello.")}); },
       {}},
      {"a template that ends in -nospeech",
       [](auto& t) { return save({}, {t.answer("Hello.", "time-nospeech")}); },
       {}},
      {"-nospeech elsewhere or in capitals",
       [](auto& t) {
         return save({}, {t.answer("One.", "a-nospeech-b"), t.answer("Two.", "x-NOSPEECH")});
       },
       {"One.", "Two."}},
      {"an empty spoken text", [](auto& t) { return save({}, {t.answer("")}); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spoken_.clear();
    makeScreen();
    screen_->mergeBackgroundChangesFromNotification(c.save(*this));
    EXPECT_EQ(spoken_, c.spoken);
    EXPECT_EQ(screen_->speechState(),
              c.spoken.empty() ? ZubSpeechStateIdle : ZubSpeechStateSpeaking);
  }
}

TEST_F(ZubMainSpeakingTest, StoreUpdatesArriveFromTheStorageThread) {
  makeScreen();
  platform::UserInfo info = save({}, {answer("From the store.")});
  std::thread([info] {
    platform::NotificationCenter::defaultCenter().post("ZubStoreUpdatedNotification", nullptr,
                                                       info);
  }).join();
  EXPECT_TRUE(spoken_.empty());
  settle();
  EXPECT_EQ(spoken_, std::vector<std::string>{"From the store."});
}

// The switch is hidden exactly while a screen reader runs: it follows the desktop's state as it
// changes, not only at the screen's next update.
TEST_F(ZubMainSpeakingTest, TheSpeakerSwitchFollowsAScreenReaderStartingAndStopping) {
  makeScreen();
  ASSERT_FALSE(screen_->vocalizeButton()->isHidden());
  ui::Accessibility::setScreenReaderRunning(true);
  EXPECT_TRUE(screen_->vocalizeButton()->isHidden());
  ui::Accessibility::setScreenReaderRunning(false);
  EXPECT_FALSE(screen_->vocalizeButton()->isHidden());
}

TEST_F(ZubMainSpeakingTest,
       NothingIsSpokenWithAScreenReaderOrTheSpeakerOffOrWhileAQuestionIsAsked) {
  makeScreen();
  ui::Accessibility::setScreenReaderRunning(true);
  screen_->mergeBackgroundChangesFromNotification(save({}, {answer("A.")}));
  screen_->updateDisplayState();
  EXPECT_TRUE(screen_->vocalizeButton()->isHidden());
  ui::Accessibility::setScreenReaderRunning(false);
  screen_->updateDisplayState();
  EXPECT_FALSE(screen_->vocalizeButton()->isHidden());

  screen_->setVocalization(false);
  screen_->mergeBackgroundChangesFromNotification(save({}, {answer("B.")}));
  screen_->setVocalization(true);

  tapRecord();  // connecting
  screen_->mergeBackgroundChangesFromNotification(save({}, {answer("C.")}));
  screen_->didStartRecording();
  screen_->didStopRecordingByEndpointer();
  screen_->didFinishWithTextResult(nullptr);
  EXPECT_TRUE(spoken_.empty());  // the dropped answer is not kept for later
  EXPECT_EQ(screen_->speechState(), ZubSpeechStateIdle);
}

// The text-to-speech client begins a queued text only once the one before it has finished, and
// reports a refused request as a finish alone: the speaking state holds until every text handed
// over has finished, in the order the client really reports.
TEST_F(ZubMainSpeakingTest, TheSpeakingStateHoldsUntilEveryTextHandedOverHasFinished) {
  const std::optional<platform::Error> refused =
      platform::Error("ZubTextToSpeechManagerErrorDomain", 403, "refused");
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    // The client's reports, in order: "begin", "finish" or "refused".
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {"one answer", {"One."}, {"begin", "finish"}},
      {"two answers, the second after the first",
       {"One.", "Two."},
       {"begin", "finish", "begin", "finish"}},
      {"the first refused, the second played", {"One.", "Two."}, {"refused", "begin", "finish"}},
      {"three answers",
       {"One.", "Two.", "Three."},
       {"begin", "finish", "begin", "finish", "begin", "finish"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spoken_.clear();
    makeScreen();
    EXPECT_EQ(speechDelegate_.lock(), screen_);
    IDs updated;
    for (const std::string& text : c.texts) updated.push_back(answer(text));
    screen_->mergeBackgroundChangesFromNotification(save({}, updated));
    EXPECT_EQ(spoken_, c.texts);
    for (size_t i = 0; i < c.reports.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(screen_->speechState(), ZubSpeechStateSpeaking) << "before this report";
      EXPECT_TRUE(screen_->isSpeaking());
      const std::string& report = c.reports[i];
      if (report == "begin") screen_->textToSpeechManagerWillBeginSpeaking();
      if (report == "finish") screen_->textToSpeechManagerDidFinishSpeakingWithError(std::nullopt);
      if (report == "refused") screen_->textToSpeechManagerDidFinishSpeakingWithError(refused);
    }
    EXPECT_EQ(screen_->speechState(), ZubSpeechStateIdle) << "after the last finish";
    EXPECT_EQ(screen_->speakingCount(), 0);
    EXPECT_FALSE(screen_->isSpeaking());
    // A finish without a text handed over never takes the count below zero.
    screen_->textToSpeechManagerDidFinishSpeakingWithError(std::nullopt);
    EXPECT_EQ(screen_->speakingCount(), 0);
  }

  // A client that cannot speak yet takes nothing, and the screen does not wait for a report.
  canSpeak_ = false;
  spoken_.clear();
  screen_->speakString("Unheard.");
  EXPECT_TRUE(spoken_.empty());
  EXPECT_EQ(screen_->speechState(), ZubSpeechStateIdle);
}

// What a scripted run waits for: every question sent, by the screen or by anyone else through the
// question client (a link's, a rating's), is awaited until a store update brings its answer; a
// spoken question while it is recorded and recognised. A local command sends nothing.
TEST_F(ZubMainSpeakingTest, AQuestionIsAwaitedUntilAStoreUpdateBringsItsAnswer) {
  makeScreen();
  EXPECT_FALSE(screen_->isAwaitingAnswer());
  screen_->sendQuery(ZubClient::kWhichServerCommand, ZubQueryTypeText, {});
  EXPECT_FALSE(screen_->isAwaitingAnswer()) << "a local command awaits nothing";

  ASSERT_TRUE(screen_->sendQuery("How tall is the Eiffel Tower?", ZubQueryTypeText, {}));
  client_->sendZubQuery("Tell me a joke", {}, ZubQueryTypeBTW);
  ASSERT_EQ(queued_.size(), 2u);
  EXPECT_TRUE(screen_->isAwaitingAnswer());

  // Stored as questions, not answered yet: still awaited. (The failures of the closed port that
  // the client reports meanwhile reach no store here.)
  auto record = [&](const std::string& requestId, bool received) {
    auto answer = ZubAnswer::insertInManagedObjectContext(context_);
    answer->setRequestID(requestId);
    answer->setSpokenAnswer("Answered.");
    if (received) answer->setReceived(1);
    EXPECT_FALSE(context_->save().has_value());
    return answer;
  };
  auto first = record(queued_[0].requestId, false);
  auto second = record(queued_[1].requestId, false);
  screen_->mergeBackgroundChangesFromNotification(save({first->objectID(), second->objectID()}, {}));
  EXPECT_TRUE(screen_->isAwaitingAnswer());

  // An answer to another question changes nothing; each answer ends its own wait.
  screen_->mergeBackgroundChangesFromNotification(save({record("elsewhere", true)->objectID()}, {}));
  EXPECT_TRUE(screen_->isAwaitingAnswer());
  first->setReceived(2);
  ASSERT_FALSE(context_->save().has_value());
  screen_->mergeBackgroundChangesFromNotification(save({}, {first->objectID()}));
  EXPECT_TRUE(screen_->isAwaitingAnswer());
  second->setReceived(2);
  ASSERT_FALSE(context_->save().has_value());
  screen_->mergeBackgroundChangesFromNotification(save({}, {second->objectID()}));
  EXPECT_FALSE(screen_->isAwaitingAnswer());

  // A spoken question is awaited from the tap until it is recognised (and then sent) or given up.
  tapRecord();
  ASSERT_EQ(screen_->speechState(), ZubSpeechStateConnecting);
  EXPECT_TRUE(screen_->isAwaitingAnswer());
  screen_->didStartRecording();
  EXPECT_TRUE(screen_->isAwaitingAnswer());
  screen_->didStopRecordingByEndpointer();
  EXPECT_TRUE(screen_->isAwaitingAnswer());
  screen_->abandonSpokenQuestion();
  EXPECT_FALSE(screen_->isAwaitingAnswer());
  // Without the speech service's address nothing is recorded, and nothing awaited.
  speechURL_.reset();
  tapRecord();
  EXPECT_FALSE(screen_->isAwaitingAnswer());
}

// Zub never records over its own voice: a record tap while the second of two answers plays stops
// it first, and so does one while an answer left playing by help or typing goes on.
TEST_F(ZubMainSpeakingTest, ARecordTapWhileAnAnswerPlaysStopsItBeforeRecording) {
  struct Case {
    const char* name;
    std::function<void(ZubMainSpeakingTest&)> beforeTap;
  };
  const Case cases[] = {
      {"the second answer plays",
       [](ZubMainSpeakingTest& t) {
         t.screen_->textToSpeechManagerWillBeginSpeaking();
         t.screen_->textToSpeechManagerDidFinishSpeakingWithError(std::nullopt);
         t.screen_->textToSpeechManagerWillBeginSpeaking();
       }},
      {"typing began while the first played",
       [](ZubMainSpeakingTest& t) {
         t.screen_->textToSpeechManagerWillBeginSpeaking();
         t.screen_->textFieldShouldBeginEditing(*t.screen_->queryTextField());
         ASSERT_EQ(t.screen_->speechState(), ZubSpeechStateIdle) << "left playing";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeScreen();
    speechCancels_ = 0;
    screen_->mergeBackgroundChangesFromNotification(save({}, {answer("One."), answer("Two.")}));
    c.beforeTap(*this);
    EXPECT_EQ(speechCancels_, 0);
    tapRecord();
    EXPECT_EQ(speechCancels_, 1) << "the answer stops before recording starts";
    EXPECT_EQ(screen_->speechState(), ZubSpeechStateConnecting);
    EXPECT_EQ(screen_->speakingCount(), 0);
  }
}

TEST_F(ZubMainSpeakingTest, TheSpeakerSwitchIsRememberedAndMeasured) {
  makeScreen();
  // The first setting at launch counts as a change.
  auto on = metrics_->recorded("ZubApplication");
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].value("SpeakerOn"), "1");
  EXPECT_TRUE(screen_->vocalizeButton()->isSelected());

  screen_->speakString("Playing.");
  ASSERT_EQ(screen_->speechState(), ZubSpeechStateSpeaking);
  screen_->vocalizeButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
  EXPECT_FALSE(screen_->vocalization());
  EXPECT_FALSE(screen_->vocalizeButton()->isSelected());
  EXPECT_EQ(speechCancels_, 1);
  EXPECT_EQ(screen_->speechState(), ZubSpeechStateIdle);
  EXPECT_TRUE(platform::Preferences::standard()->boolForKey("vocalizeDisabled"));
  auto events = metrics_->recorded("ZubApplication");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].value("SpeakerOff"), "1");
  screen_->setVocalization(false);
  EXPECT_EQ(metrics_->recorded("ZubApplication").size(), 2u);

  // A new screen reads the switch back.
  screen_ = nullptr;
  makeScreen();
  EXPECT_FALSE(screen_->vocalization());
}

TEST_F(ZubMainSpeakingTest, MusicPausesWhileRecordingAndResumesAfterIt) {
  ui::FakeMusicPlayer& music = *music_;
  makeScreen();
  settle(1);  // past the audio session's set-up, which restores what it found
  music.setPlaybackState(ui::MusicPlayer::PlaybackState::Playing);
  tapRecord();
  EXPECT_EQ(music.playbackState(), ui::MusicPlayer::PlaybackState::Paused);
  screen_->didStartRecording();
  screen_->didStopRecordingByEndpointer();
  EXPECT_EQ(music.playbackState(), ui::MusicPlayer::PlaybackState::Playing);
  screen_->didFinishWithTextResult(nullptr);
  EXPECT_EQ(music.playbackState(), ui::MusicPlayer::PlaybackState::Playing);

  // Music that was paused stays paused.
  music.setPlaybackState(ui::MusicPlayer::PlaybackState::Paused);
  tapRecord();
  screen_->didStartRecording();
  screen_->didStopRecording();
  EXPECT_EQ(music.playbackState(), ui::MusicPlayer::PlaybackState::Paused);
}

// Listening that ends without an answer to speak gives the user's music back, whichever way it
// ends, and so does Zub going away while it listens.
TEST_F(ZubMainSpeakingTest, MusicPlaysAgainWheneverListeningEndsWithoutAnAnswer) {
  struct Case {
    const char* name;
    bool recording;  // the recording had started
    std::function<void(ZubMainSpeakingTest&)> end;
  };
  const Case cases[] = {
      {"a second tap while connecting", false, [](auto& t) { t.tapRecord(); }},
      {"no speech heard", true, [](auto& t) { t.screen_->onNoSpeechTimeout(); }},
      {"a network error", true,
       [](auto& t) { t.screen_->didHaveError(platform::Error(kKFErrorDomain, 1004, "time-out")); }},
      {"a network error while connecting", false,
       [](auto& t) {
         t.screen_->didHaveError(platform::Error(kKFErrorDomain, 1003, "no connection"));
       }},
      {"help opened while recording", true, [](auto& t) { t.screen_->showHelp(false); }},
      {"typing while recording", true,
       [](auto& t) { t.screen_->textFieldShouldBeginEditing(*t.screen_->queryTextField()); }},
      {"the keyboard dismissed while recording", true,
       [](auto& t) { t.screen_->dismissTextfield(); }},
      {"Zub quits while listening", true, [](auto& t) { t.screen_.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeScreen();
    settle(1);
    music_->setPlaybackState(ui::MusicPlayer::PlaybackState::Playing);
    tapRecord();
    if (c.recording) screen_->didStartRecording();
    ASSERT_EQ(music_->playbackState(), ui::MusicPlayer::PlaybackState::Paused);
    c.end(*this);
    settle();
    EXPECT_EQ(music_->playbackState(), ui::MusicPlayer::PlaybackState::Playing);
    if (screen_) {
      EXPECT_EQ(screen_->speechState(), ZubSpeechStateIdle);
    }
  }
}

// Without a microphone nothing can be recorded: the music is not paused at all.
TEST_F(ZubMainSpeakingTest, WithoutAMicrophoneTheMusicIsLeftAlone) {
  bool microphone = false;
  ZubMainViewController::Services s = services();
  s.hasMicrophone = [&microphone] { return microphone; };
  screen_ = ZubMainViewController::create(s);
  screen_->view();
  settle(1);
  music_->setPlaybackState(ui::MusicPlayer::PlaybackState::Playing);
  tapRecord();
  EXPECT_EQ(music_->playbackState(), ui::MusicPlayer::PlaybackState::Playing);
  screen_->didHaveError(
      KFError::audioQueueFailed("AudioQueueNewInput", platform::kAudioStatusNoDevice));
  EXPECT_EQ(music_->playbackState(), ui::MusicPlayer::PlaybackState::Playing);

  microphone = true;
  tapRecord();
  EXPECT_EQ(music_->playbackState(), ui::MusicPlayer::PlaybackState::Paused);
}

// A record press without a microphone ends in a message to the user, not in an error of the
// log (a default run shows errors only); other failures of the speech library are logged as
// errors.
TEST_F(ZubMainSpeakingTest, AMissingMicrophoneIsNoErrorInTheLog) {
  struct Case {
    const char* name;
    platform::Error error;
    size_t errors;
  };
  const Case cases[] = {
      {"no microphone",
       KFError::audioQueueFailed("AudioQueueNewInput", platform::kAudioStatusNoDevice), 0},
      {"microphone lost",
       KFError::audioQueueFailed("AudioQueueStart", platform::kAudioStatusDeviceLost), 0},
      {"another audio failure", KFError::audioQueueFailed("AudioQueueStart", -66681), 1},
  };
  makeScreen();
  const platform::LogLevel before = platform::Log::level();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<platform::LogLevel> logged;
    platform::Log::setLevel(platform::LogLevel::Verbose);
    platform::Log::setSink(
        [&logged](platform::LogLevel level, std::string_view) { logged.push_back(level); });
    tapRecord();
    screen_->didHaveError(c.error);
    platform::Log::setSink(nullptr);
    platform::Log::setLevel(before);
    EXPECT_EQ(
        static_cast<size_t>(std::count(logged.begin(), logged.end(), platform::LogLevel::Error)),
        c.errors);
    EXPECT_FALSE(logged.empty()) << "the failure is still noted";
  }
}

TEST_F(ZubMainSpeakingTest, TheAudioSessionKeeperRunsForTheLifeOfTheScreen) {
  makeScreen();
  auto& session = ui::AudioSession::shared();
  session.reset();
  platform::RunLoop::main().runFor(1.0);
  EXPECT_TRUE(session.isActive());
  EXPECT_EQ(*session.property(ui::AudioSession::kPropertyOverrideCategoryMixWithOthers), 1u);
  std::weak_ptr<ZubMainViewController> weak = screen_;
  screen_.reset();
  EXPECT_TRUE(weak.expired());
  session.reset();
  platform::RunLoop::main().runFor(2);
  EXPECT_FALSE(session.isActive());
}

}  // namespace
