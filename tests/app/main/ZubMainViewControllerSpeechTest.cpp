// The main screen's spoken questions: the speech states and what each event does in each state,
// the metric event of a spoken question, the choice of the question from a recognition result,
// and sending typed text.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main/MainScreenTestSupport.h"
#include "app/main/ZubMainToolbar.h"
#include "app/main/ZubTextField.h"
#include "app/main/ZubVoiceMeterView.h"
#include "platform/StringTable.h"
#include "platform/audio/AudioStatus.h"
#include "speech/KFArrf.h"
#include "speech/KFError.h"
#include "speech/KFVADConfig.h"
#include "ui/Button.h"
#include "ui/Image.h"

namespace {

using mainscreentest::MainScreenFixture;

// A recognition result of utterances, each a list of interpretation values.
std::shared_ptr<KFArrf> recognition(const std::vector<std::vector<std::string>>& utterances) {
  // An empty list of utterances still gives a result object, with an empty array in it, so callers
  // can tell "recognised nothing" from the nullptr that stands for no result at all.
  nlohmann::json list = nlohmann::json::array();
  int n = 0;
  for (const auto& values : utterances) {
    nlohmann::json hypotheses = nlohmann::json::array();
    for (const std::string& value : values) {
      // Each value gets the same confidence, so nothing but the order of the values can decide
      // which one a test expects to be chosen.
      hypotheses.push_back({{"utterance", value}, {"confidence", 900}});
    }
    // The ids count up in the order given: two utterances become u0 and u1.
    list.push_back(
        {{"id", "u" + std::to_string(n++)}, {"status", "match"}, {"hypotheses", hypotheses}});
  }
  return KFArrf::create("request", {{"id", "answer"}, {"utterances", list}});
}

// Puts a screen into a known speech state by feeding it the same calls a real question would
// cause, then reads back what the user would see of the button and the meter. The state values are
// compared by order, so idle, connecting, recording and processing have to stay in ascending
// sequence.
class ZubMainSpeechStateTest : public MainScreenFixture {
 public:
  // Drives a fresh screen into `state`.
  void enter(int state) {
    // A new screen is made for every entry, so no state of an earlier case's screen carries over;
    // what the fixture has collected is a separate matter, see the clearing at the end.
    makeScreen();
    // Speaking is handled first because its value, 4, also passes both of the comparisons below
    // and would otherwise be taken for a recording.
    if (state == ZubSpeechStateSpeaking) {
      screen_->speakString("It is 324 metres tall.");
    } else if (state != ZubSpeechStateIdle) {
      tapRecord();
      // The steps add up: for recording (2) the tap and the start are played, for processing (3)
      // the end of speech as well, and for connecting (1) the tap alone.
      if (state >= ZubSpeechStateRecording) screen_->didStartRecording();
      if (state >= ZubSpeechStateProcessing) screen_->didStopRecordingByEndpointer();
      settle();
    }
    // A failed assertion here leaves this helper but not the test that called it, which then goes
    // on to its own checks.
    ASSERT_EQ(screen_->speechState(), state);
    // Forgets what getting into the state caused, so a test sees the effects of its own event
    // alone: a tap while recording is expected to give just "stop", without the "start" of the
    // set-up. The queued questions and the requests are not cleared here.
    sessionCalls_.clear();
    messages_.clear();
  }

  // The image the record button shows while selected.
  std::string activeImage() const {
    // Reads the image set for the selected state whether or not the button is selected now, which
    // is why idle rows of the table below still expect "bar-mic-pending". An image that is none of
    // the three gives "?", so the comparison fails with a readable value.
    auto shown = screen_->recordButton()->image(ui::ControlStateSelected);
    for (const char* name : {"bar-mic-on", "bar-mic-pending", "bar-mic-off"}) {
      if (shown == ui::Image::named(name)) return name;
    }
    return "?";
  }
  bool meterShown() const {
    // Both conditions count: a view that is not hidden but has faded to half its opacity or less
    // is taken as not shown.
    return !screen_->microphoneView()->isHidden() && screen_->microphoneView()->alpha() > 0.5;
  }
};

// A table of transitions. Each row enters a state, fires one event and then compares the new
// state, the button, the meter, the calls made to the speech session, the messages to the user and
// the metric event. A new event or state needs its row here.
TEST_F(ZubMainSpeechStateTest, EachEventInEachState) {
  using Event = std::function<void(ZubMainSpeechStateTest&)>;
  struct Case {
    const char* name;
    int from;
    Event event;
    int to;
    bool selected;
    const char* image;
    bool meter;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
    std::optional<std::string> statusCode;  // of the Speech2 event recorded, if any
  };
  const Event tap = [](ZubMainSpeechStateTest& t) { t.tapRecord(); };
  // Takes the address away from the fixture itself, not from one screen, so the loop has to put it
  // back before the next case.
  const Event tapWithoutURL = [](ZubMainSpeechStateTest& t) {
    t.speechURL_.reset();
    t.tapRecord();
  };
  const Event started = [](ZubMainSpeechStateTest& t) { t.screen_->didStartRecording(); };
  const Event endpointed = [](ZubMainSpeechStateTest& t) {
    t.screen_->didStopRecordingByEndpointer();
  };
  const Event stopped = [](ZubMainSpeechStateTest& t) { t.screen_->didStopRecording(); };
  // Reaching the maximum asks the session to stop but leaves the state at recording, just as a tap
  // does; the screen moves on to processing when the session reports that recording has stopped.
  const Event maxSpeech = [](ZubMainSpeechStateTest& t) { t.screen_->onMaxSpeechTimeout(); };
  const Event noSpeech = [](ZubMainSpeechStateTest& t) { t.screen_->onNoSpeechTimeout(); };
  const Event error = [](ZubMainSpeechStateTest& t) {
    t.screen_->didHaveError(platform::Error(kKFErrorDomain, 1003, "no connection"));
  };
  const Event result = [](ZubMainSpeechStateTest& t) {
    t.screen_->didFinishWithTextResult(recognition({{"how tall is the tower"}}));
  };
  const Event speak = [](ZubMainSpeechStateTest& t) { t.screen_->speakString("Hello."); };
  const Event cancelSpeaking = [](ZubMainSpeechStateTest& t) { t.screen_->cancelSpeaking(); };
  const Event edit = [](ZubMainSpeechStateTest& t) {
    t.screen_->textFieldShouldBeginEditing(*t.screen_->queryTextField());
  };
  const std::vector<std::string> none;
  // Columns after the name: state before, event, state after, button selected, image, meter shown,
  // session calls, message keys, status code. For example, a tap while connecting goes from 1 to
  // 0, cancels the session and closes the metric event with "0", while a tap while processing
  // changes nothing.
  const Case cases[] = {
      {"tap while idle", 0, tap, 1, true, "bar-mic-pending", true, {"start"}, none, {}},
      {"tap without a speech URL",
       0,
       tapWithoutURL,
       0,
       false,
       "bar-mic-pending",
       false,
       none,
       {"NO_ASR_URL"},
       {}},
      {"tap while connecting", 1, tap, 0, false, "bar-mic-pending", false, {"cancel"}, none, "0"},
      {"tap while recording", 2, tap, 2, true, "bar-mic-on", true, {"stop"}, none, {}},
      {"tap while processing", 3, tap, 3, true, "bar-mic-pending", true, none, none, {}},
      {"tap while speaking", 4, tap, 1, true, "bar-mic-pending", true, {"start"}, none, {}},
      {"recording starts", 1, started, 2, true, "bar-mic-on", true, none, none, {}},
      {"the detector ends it", 2, endpointed, 3, true, "bar-mic-pending", true, none, none, {}},
      {"stopped otherwise", 2, stopped, 3, true, "bar-mic-pending", true, none, none, {}},
      {"maximum speech", 2, maxSpeech, 2, true, "bar-mic-on", true, {"stop"}, none, {}},
      {"no speech",
       2,
       noSpeech,
       0,
       false,
       "bar-mic-pending",
       false,
       {"cancel"},
       {"ASR_NO_RESULTS"},
       "0"},
      {"library error", 2, error, 0, false, "bar-mic-pending", false, none, none, "1003"},
      {"result", 3, result, 0, false, "bar-mic-pending", false, none, none, "200"},
      {"answer spoken while idle", 0, speak, 4, false, "bar-mic-pending", false, none, none, {}},
      {"answer dropped while recording", 2, speak, 2, true, "bar-mic-on", true, none, none, {}},
      {"speaking cancelled", 4, cancelSpeaking, 0, false, "bar-mic-pending", false, none, none, {}},
      {"editing while recording",
       2,
       edit,
       0,
       false,
       "bar-mic-pending",
       false,
       {"cancel"},
       none,
       "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case keeps the events of earlier rows out of the count. It is
    // installed before the state is entered, so an event recorded too early, on the way into the
    // state, would be noticed too.
    metrics_ = std::make_shared<mainscreentest::RecordingMetrics>();
    ZubMetricsManager::setSharedInstance(metrics_);
    // Must come before the state is entered: without an address the tap in the set-up would leave
    // the screen idle.
    speechURL_ = platform::Url::parse("https://127.0.0.1:9/speech?sig=1").value();
    enter(c.from);
    c.event(*this);
    // Work that the event put on the main loop, such as the start of a session after a tap, has to
    // run before anything is compared.
    settle();
    EXPECT_EQ(screen_->speechState(), c.to);
    EXPECT_EQ(screen_->recordButton()->isSelected(), c.selected);
    EXPECT_EQ(activeImage(), c.image);
    EXPECT_EQ(meterShown(), c.meter);
    EXPECT_EQ(screen_->microphoneView()->processing(), c.to == ZubSpeechStateProcessing);
    EXPECT_EQ(sessionCalls_, c.calls);
    std::vector<std::string> expected;
    for (const std::string& key : c.messages) {
      // The rows name keys and the texts are looked up here, so a change of wording in the string
      // table does not break the test.
      expected.push_back(platform::StringTable::localizedString(key));
    }
    EXPECT_EQ(messages_, expected);
    auto events = speechEvents();
    if (c.statusCode) {
      ASSERT_FALSE(events.empty());
      // The question's own event comes first; after a library error a bail-out event follows it,
      // so the total count is not checked here.
      EXPECT_EQ(events.front().value("statusCode"), c.statusCode);
    } else {
      // A question that is still going on has recorded nothing yet: its event is written when it
      // ends.
      EXPECT_TRUE(events.empty());
    }
  }
}

// Follows one id from the speech request through the question that is sent to the metric event,
// which is what lets the three be matched afterwards.
TEST_F(ZubMainSpeechStateTest, OneRequestIdTiesASpokenQuestionTogether) {
  makeScreen();
  tapRecord();
  ASSERT_EQ(requests_.size(), 1u);
  const std::string id = requests_[0]->requestId();
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(sessionURLs_[0], speechURL_->absoluteString());
  EXPECT_FLOAT_EQ(configs_[0]->lrtThreshold(), 1.6f);
  EXPECT_EQ(configs_[0]->startpointingThreshold(), 22u);
  EXPECT_EQ(configs_[0]->endpointingThreshold(), 60u);
  // Type 0 is the format whose text the screen can use; a further test below sets 1 and gets no
  // question out of the result.
  EXPECT_EQ(requests_[0]->resultFormat().type(), 0);

  screen_->didStartRecording();
  // The clock is moved by hand, 1.5 seconds for the recording and 0.5 for the wait. The checks
  // below ask whether each timer is present, not what it measured.
  clock_->advance(1.5);
  screen_->didStopRecordingByEndpointer();
  clock_->advance(0.5);
  // The empty first value is dropped, so of three interpretations two are sent.
  screen_->didFinishWithTextResult(recognition({{"", "how tall is the tower", "how tall"}}));
  settle();

  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_EQ(queued_[0].requestId, id);
  EXPECT_EQ(queued_[0].query["inputType"], "SPEECH");
  // Every interpretation of the first utterance goes with the question.
  EXPECT_EQ(queued_[0].query["inputTexts"].size(), 2u);
  auto events = speechEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].value("requestId"), id);
  EXPECT_EQ(events[0].value("statusCode"), "200");
  EXPECT_EQ(events[0].value("success"), "1");
  // Zero because the detector ended the recording; didStopRecording, used in the next test, gives
  // 1.
  EXPECT_EQ(events[0].value("manuallyEndpointed"), "0");
  for (const char* timer : {"Total", "Connecting", "Recording", "ResponseWait"}) {
    EXPECT_TRUE(events[0].has(timer)) << timer;
  }
  // The client is let go once the result is in, while the request stays available to be read.
  EXPECT_FALSE(screen_->hasSpeechClient());
  EXPECT_EQ(screen_->speechRequest(), requests_[0]);
}

TEST_F(ZubMainSpeechStateTest, AbandonedAndFailedQuestionsAreMeasuredWithoutTotal) {
  // Abandoned while connecting: status 0, no Total, no Connecting sample, no bail-out.
  enter(ZubSpeechStateConnecting);
  // The second tap on the same button gives the question up before recording has started.
  tapRecord();
  auto events = speechEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].value("statusCode"), "0");
  EXPECT_EQ(events[0].value("success"), "0");
  EXPECT_FALSE(events[0].has("Total"));
  EXPECT_FALSE(events[0].has("Connecting"));

  // A library error while recording: the question's event and a bail-out with the same code.
  metrics_ = std::make_shared<mainscreentest::RecordingMetrics>();
  ZubMetricsManager::setSharedInstance(metrics_);
  enter(ZubSpeechStateRecording);
  // Ending by this call instead of by the detector is what makes manuallyEndpointed 1 below.
  screen_->didStopRecording();
  screen_->didHaveError(platform::Error(kKFErrorDomain, 1007, "response time-out"));
  events = speechEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].value("statusCode"), "1007");
  EXPECT_EQ(events[0].value("manuallyEndpointed"), "1");
  // The connecting time is there because recording did start, unlike in the abandoned question
  // above; the total is kept for questions that got their result.
  EXPECT_TRUE(events[0].has("Connecting"));
  EXPECT_FALSE(events[0].has("Total"));
  EXPECT_EQ(events[1].value("bailout"), "1");
  EXPECT_EQ(events[1].value("errorCode"), "1007");

  // A second end finds no open event and records nothing.
  screen_->ASRMetricsEndWithCode(0);
  EXPECT_EQ(speechEvents().size(), 2u);
}

// A microphone that is not there, or goes while recording, is told to the user in the look of
// the permission's message, and the question ends idle; its error is still counted. Other errors
// of the speech library end the question silently.
TEST_F(ZubMainSpeechStateTest, AMissingOrLostMicrophoneIsToldAndTheQuestionEndsIdle) {
  struct Case {
    const char* name;
    platform::Error error;
    int state;  // where the error finds the question
    const char* message;
  };
  // The status decides, not the name of the failing call: AudioQueueNewInput without a device is
  // told to the user, and the same call with an unsupported format is not. A null message means
  // that the user is told nothing.
  const Case cases[] = {
      {"no capture device",
       KFError::audioQueueFailed("AudioQueueNewInput", platform::kAudioStatusNoDevice),
       ZubSpeechStateConnecting, "NO_MICROPHONE"},
      {"the device lost while recording", KFError::audioInputLost(), ZubSpeechStateRecording,
       "MICROPHONE_LOST"},
      {"another audio set-up failure",
       KFError::audioQueueFailed("AudioQueueNewInput", platform::kAudioStatusUnsupportedFormat),
       ZubSpeechStateConnecting, nullptr},
      {"a network failure", platform::Error(kKFErrorDomain, 1004, "time-out"),
       ZubSpeechStateRecording, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    metrics_ = std::make_shared<mainscreentest::RecordingMetrics>();
    ZubMetricsManager::setSharedInstance(metrics_);
    messages_.clear();
    enter(c.state);
    screen_->didHaveError(c.error);
    settle();
    EXPECT_EQ(screen_->speechState(), ZubSpeechStateIdle);
    EXPECT_FALSE(screen_->hasSpeechClient());
    EXPECT_TRUE(screen_->microphoneView()->isHidden());
    if (c.message) {
      EXPECT_EQ(messages_,
                std::vector<std::string>{platform::StringTable::localizedString(c.message)});
    } else {
      EXPECT_TRUE(messages_.empty());
    }
    auto events = speechEvents();
    ASSERT_EQ(events.size(), 2u) << "the question's event and its bail-out";
    // The library's code is passed on unchanged, as text, in both events, so a silent failure can
    // still be found in the metrics.
    EXPECT_EQ(events[0].value("statusCode"), std::to_string(c.error.code));
    EXPECT_EQ(events[1].value("errorCode"), std::to_string(c.error.code));
  }
}

// Without a microphone every record tap fails alike: the user is told once, not at every tap;
// told again only when the trouble changes or after a recording has worked since.
TEST_F(ZubMainSpeechStateTest, AMissingMicrophoneIsToldOnceNotAtEveryTap) {
  const platform::Error noDevice =
      KFError::audioQueueFailed("AudioQueueNewInput", platform::kAudioStatusNoDevice);
  const std::string missing = platform::StringTable::localizedString("NO_MICROPHONE");
  const std::string lost = platform::StringTable::localizedString("MICROPHONE_LOST");
  // One screen serves the whole test, because what the user has already been told must carry over
  // from tap to tap.
  makeScreen();
  auto failedTap = [&](const platform::Error& error, bool recorded) {
    tapRecord();
    // Recording that really starts makes the next failure worth telling again, even if it is the
    // same one.
    if (recorded) screen_->didStartRecording();
    screen_->didHaveError(error);
    settle();
    ASSERT_EQ(screen_->speechState(), ZubSpeechStateIdle);
  };
  for (int tap = 0; tap < 3; ++tap) failedTap(noDevice, false);
  EXPECT_EQ(messages_, std::vector<std::string>{missing});

  // A microphone is plugged in, records, and goes; then none is found again.
  failedTap(KFError::audioInputLost(), true);
  failedTap(KFError::audioInputLost(), true);  // the recording worked again in between
  failedTap(noDevice, false);
  failedTap(noDevice, false);
  // Seven failures give four messages: the first missing device, one for each of the two losses
  // since recording had worked before both, and the missing device again because the trouble
  // changed. The other three repeat what was just told.
  EXPECT_EQ(messages_, (std::vector<std::string>{missing, lost, lost, missing}));
}

TEST_F(ZubMainSpeechStateTest, TheMeterFollowsTheLevelEveryTwentiethOfASecondOnlyWhileRecording) {
  enter(ZubSpeechStateConnecting);
  // A level reported early is kept, not dropped: it appears on the meter once recording has begun
  // and the first tick comes.
  screen_->didDetectSoundLevelChange(0.4);
  platform::RunLoop::main().runFor(0.2);
  EXPECT_EQ(screen_->microphoneView()->level(), 0);  // not recording yet

  screen_->didStartRecording();
  platform::RunLoop::main().runFor(0.04);
  EXPECT_EQ(screen_->microphoneView()->level(), 0);
  // Now 0.06 seconds into the recording, past the first tick at 0.05; at 0.04 there had been none.
  // The next 0.05 seconds take in the tick at 0.10, which brings 0.7.
  platform::RunLoop::main().runFor(0.02);
  EXPECT_DOUBLE_EQ(screen_->microphoneView()->level(), 0.4);
  screen_->didDetectSoundLevelChange(0.7);
  platform::RunLoop::main().runFor(0.05);
  EXPECT_DOUBLE_EQ(screen_->microphoneView()->level(), 0.7);

  screen_->didStopRecordingByEndpointer();
  screen_->didDetectSoundLevelChange(0.1);
  platform::RunLoop::main().runFor(0.5);
  // Asks just that the late level is not taken over; what the meter shows while processing is left
  // open.
  EXPECT_NE(screen_->microphoneView()->level(), 0.1);
}

TEST_F(ZubMainSpeechStateTest, ThePermissionDecidesOnTheMainLoop) {
  makeScreen();
  ui::MicrophonePermission::setStatus(ui::MicrophonePermission::Status::Denied);
  // This entry asks for the permission first, unlike realRecordAction, which the tests below use
  // to get to connecting at once.
  screen_->recordAction();
  // The answer comes from another thread and acts only once the main loop runs it.
  platform::GlobalQueue::shared()->waitUntilIdle();
  EXPECT_TRUE(messages_.empty());
  platform::RunLoop::main().runPending();
  EXPECT_EQ(messages_, std::vector<std::string>{
                           platform::StringTable::localizedString("MIC_PERMISSION_EXPLANATION")});
  EXPECT_EQ(screen_->speechState(), ZubSpeechStateIdle);
  EXPECT_TRUE(requests_.empty());
  EXPECT_TRUE(speechEvents().empty());
}

// Choosing the question and sending it are separate steps, and a result can fail at either: with
// no value to choose the user gets a message, while a chosen value that is trimmed to nothing is
// dropped without one. That is why noResults is a column of its own.
TEST_F(ZubMainSpeechStateTest, TheQuestionIsTheFirstNonEmptyValueOfTheFirstUtterance) {
  struct Case {
    const char* name;
    std::shared_ptr<KFSpeechToTextResult> result;
    std::optional<std::string> sent;
    bool noResults;
  };
  const Case cases[] = {
      {"first value", recognition({{"what time is it", "what thyme"}}), "what time is it", false},
      {"empty values skipped", recognition({{"", "", "weather"}}), "weather", false},
      {"later utterances ignored", recognition({{""}, {"never"}}), std::nullopt, true},
      {"white space only sends nothing", recognition({{"  "}}), std::nullopt, false},
      {"no utterance", recognition({}), std::nullopt, true},
      {"no result", nullptr, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Entering a state does not empty this list, so a question of the previous case would be
    // counted here.
    queued_.clear();
    enter(ZubSpeechStateProcessing);
    screen_->didFinishWithTextResult(c.result);
    settle();
    if (c.sent) {
      ASSERT_EQ(queued_.size(), 1u);
      bool found = false;
      // The other interpretations are sent along, so the expected text is looked for among all of
      // them.
      for (const auto& text : queued_[0].query["inputTexts"]) found |= text["text"] == *c.sent;
      EXPECT_TRUE(found);
    } else {
      EXPECT_TRUE(queued_.empty());
    }
    std::vector<std::string> expected;
    if (c.noResults) expected.push_back(platform::StringTable::localizedString("ASR_NO_RESULTS"));
    EXPECT_EQ(messages_, expected);
    EXPECT_EQ(screen_->speechState(), ZubSpeechStateIdle);
  }
}

TEST_F(ZubMainSpeechStateTest, AResultOfAnotherFormatHasNoUsableText) {
  enter(ZubSpeechStateProcessing);
  // Changed after the request was made, so the screen has to look at the format when the result
  // arrives. The result itself holds a good value; the format alone makes it unusable.
  requests_[0]->setResultFormat(KFSpeechToTextResultFormat(1));
  screen_->didFinishWithTextResult(recognition({{"hello"}}));
  EXPECT_TRUE(queued_.empty());
  EXPECT_EQ(messages_,
            std::vector<std::string>{platform::StringTable::localizedString("ASR_NO_RESULTS")});
}

TEST_F(ZubMainSpeechStateTest, SendQueryTrimsAndClearsOnlyForTheTypedCommand) {
  // Acts as a command if it is typed, in exactly this case, with nothing but white space around
  // it. Every other way in treats it as an ordinary question.
  const std::string command = "__nxjhrjlqjnndquvhq__";
  // These spaces take two and three bytes in UTF-8, so trimming that looks for ASCII white space
  // alone would leave them in place and miss the command between them.
  const std::string noBreak = "\xC2\xA0";
  const std::string ideographic = "\xE3\x80\x80";
  struct Case {
    std::string text;
    ZubQueryType type;
    bool sent;
    std::string question;
    int resets;
  };
  // For example, the command after a line break and before two spaces is trimmed, recognised and
  // causes one reset; sendQuery then returns false, since no question went out. In capitals the
  // same text is sent and resets nothing.
  const Case cases[] = {
      {"  how tall is the tower?\n", ZubQueryTypeText, true, "how tall is the tower?", 0},
      {noBreak + "how tall?" + ideographic, ZubQueryTypeText, true, "how tall?", 0},
      {" \t\n ", ZubQueryTypeText, false, "", 0},
      {noBreak + ideographic + "\xE2\x80\xA8", ZubQueryTypeText, false, "", 0},
      {"", ZubQueryTypeText, false, "", 0},
      {"\n" + command + "  ", ZubQueryTypeText, false, "", 1},
      {noBreak + command + noBreak, ZubQueryTypeText, false, "", 1},
      {"__NXJHRJLQJNNDQUVHQ__", ZubQueryTypeText, true, "__NXJHRJLQJNNDQUVHQ__", 0},
      // From a link, another program, a help question or the recogniser it is only a question.
      {command, ZubQueryTypeBTW, true, command, 0},
      {" " + command, ZubQueryTypeTutorial, true, command, 0},
      {command, ZubQueryTypeSpeech, true, command, 0},
  };
  makeScreen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " type " + std::to_string(c.type));
    queued_.clear();
    resets_ = 0;
    EXPECT_EQ(screen_->sendQuery(c.text, c.type, {}), c.sent);
    EXPECT_EQ(resets_, c.resets);
    if (c.sent) {
      ASSERT_EQ(queued_.size(), 1u);
      EXPECT_EQ(queued_[0].query["inputTexts"][0]["text"], c.question);
    } else {
      EXPECT_TRUE(queued_.empty());
    }
  }
}

TEST_F(ZubMainSpeechStateTest, AQuestionAbandonedBeforeItsQueuedStartNeverRecords) {
  using Abandon = std::function<void(ZubMainViewController&)>;
  struct Case {
    const char* name;
    Abandon abandon;
  } cases[] = {
      {"help opened", [](ZubMainViewController& s) { s.showHelp(false); }},
      {"query field edited",
       [](ZubMainViewController& s) { s.textFieldShouldBeginEditing(*s.queryTextField()); }},
      {"second tap", [](ZubMainViewController& s) { s.realRecordAction(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeScreen();
    sessionCalls_.clear();
    requests_.clear();
    // The tap's start is queued behind the current event; the abandoning event comes first.
    screen_->realRecordAction();
    // The state changes within the tap itself, before the queued start has run; that gap is what
    // this test is about.
    ASSERT_EQ(screen_->speechState(), ZubSpeechStateConnecting);
    c.abandon(*screen_);
    settle();
    EXPECT_EQ(screen_->speechState(), ZubSpeechStateIdle);
    EXPECT_TRUE(requests_.empty());
    // Not even a "cancel" is expected, because no session exists yet. Once the start has run,
    // giving up does call it, as the table of events shows.
    EXPECT_EQ(sessionCalls_, std::vector<std::string>{});
    EXPECT_FALSE(screen_->hasSpeechClient());
    EXPECT_FALSE(meterShown());
  }
}

// A start left over from the abandoned tap must not run beside that of the new one, although the
// screen is connecting again by the time the loop gets to them.
TEST_F(ZubMainSpeechStateTest, AQuestionStartedAgainAtOnceRecordsOnce) {
  makeScreen();
  sessionCalls_.clear();
  screen_->realRecordAction();
  screen_->realRecordAction();  // abandoned while connecting
  screen_->realRecordAction();  // and asked again, all before the loop runs
  settle();
  EXPECT_EQ(screen_->speechState(), ZubSpeechStateConnecting);
  // A leftover start that still ran would show up as a second "start" here and a second request
  // below.
  EXPECT_EQ(sessionCalls_, std::vector<std::string>{"start"});
  EXPECT_EQ(requests_.size(), 1u);
}

TEST_F(ZubMainSpeechStateTest, ATypedQuestionIsSentAndTheKeyboardGoesEitherWay) {
  makeScreen();
  auto field = screen_->queryTextField();
  // The second text is blank: nothing is sent for it, yet the call still returns true and the
  // field gives up the keyboard.
  for (const char* text : {"  where am I ", "   "}) {
    field->setText(text);
    EXPECT_TRUE(screen_->textFieldShouldReturn(*field));
    EXPECT_FALSE(field->isFirstResponder());
  }
  // One question from two returns, trimmed at both ends.
  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_EQ(queued_[0].query["inputTexts"][0]["text"], "where am I");
}

}  // namespace
