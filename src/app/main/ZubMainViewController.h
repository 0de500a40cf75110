#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ZubLocationManager.h"
#include "app/ZubURLHandler.h"
#include "app/interfaces/ZubMainScreen.h"
#include "app/main/ZubMainToolbar.h"
#include "app/main/ZubPlaybackKeeper.h"
#include "app/main/ZubSpeechQuestionMetrics.h"
#include "app/main/ZubSpeechState.h"
#include "app/tts/ZubTextToSpeechManagerDelegate.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Task.h"
#include "platform/Timer.h"
#include "platform/Url.h"
#include "speech/KFSpeechClientDelegate.h"
#include "speech/KFSpeechToTextRequestDelegate.h"
#include "ui/Accessibility.h"
#include "ui/NavigationController.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

class KFSpeechToTextRequest;
class KFVADConfig;
class ZubBrowserBox;
class ZubConversationScreen;
class ZubHelpPanel;
class ZubKeyboardShrinker;
class ZubLoadingView;
class ZubReferralFollower;
class ZubSpeechSession;
class ZubTextField;
class ZubURLRouter;
class ZubUnsavedAnswersNotice;
class ZubVoiceMeterView;
class ZubWebBrowserScreen;

namespace platform {
class ManagedObjectContext;
}
namespace ui {
class ExternalLinkOpener;
class Button;
class Control;
class Label;
class MusicPlayer;
}  // namespace ui

// The application's one root screen: the conversation on an inner navigation stack above a
// toolbar with the record button, the query field and the voice meter. It runs the speech states
// of a spoken question (idle, connecting, recording, processing, speaking) through a speech
// client, sends recognised and typed text to the question client, speaks updated answers through
// the text-to-speech client under the speaker switch, pauses the user's music while a question is
// recorded, measures every spoken question ("Speech2"), and shows the tutorial or what's new at
// launch. It also routes every tapped link (ZubURLRouter), works the toolbar's browser box
// (ZubBrowserBox), keeps the content above the keyboard (ZubKeyboardShrinker) and the audio
// session and music in order (ZubPlaybackKeeper), times the screens of its inner stack and opens
// the help panel. Its services are injectable so that tests run it with fakes on the virtual
// clock.
//
//   // The application's services; the screen becomes the tapped links' handler.
//   auto main = ZubMainViewController::create(ZubWindowScreens::standardServices());
//   window->setRootViewController(main);
//
// Main loop only. Store updates arrive on the storage thread and are handled on the main loop;
// the microphone permission's answer arrives on another thread and is moved there too.
class ZubMainViewController : public ui::ViewController,
                              public ZubMainScreen,
                              public ZubURLHandler,
                              public ui::NavigationControllerDelegate,
                              public ui::TextFieldDelegate,
                              public KFSpeechClientDelegate,
                              public KFSpeechToTextRequestDelegate,
                              public ZubTextToSpeechManagerDelegate {
  struct Private {};

 public:
  // The interval of the voice meter's refresh while recording, and of the audio-session keeper.
  static constexpr double kMeterInterval = 0.05;
  static constexpr double kAudioSessionInterval = ZubPlaybackKeeper::kInterval;
  static constexpr double kAudioSessionTolerance = ZubPlaybackKeeper::kTolerance;
  static constexpr double kToolbarAnimation = ZubMainToolbar::kAnimation;

  // Makes the speech client of one spoken question, reporting to `delegate`.
  using SpeechSessionFactory = std::function<std::shared_ptr<ZubSpeechSession>(
      std::shared_ptr<KFSpeechToTextRequest> request, const std::string& presignedURL,
      std::shared_ptr<KFVADConfig> vadConfig, std::weak_ptr<KFSpeechClientDelegate> delegate)>;

  // What the screen uses of the rest of the application, given by the application's composition
  // (ZubWindowScreens::standardServices) or by a test.
  struct Services {
    std::function<std::shared_ptr<ZubClient>()> client;
    std::function<std::optional<platform::Url>()> speechURL;
    std::function<std::optional<ZubLocationManager::Location>()> location;
    std::function<std::shared_ptr<platform::ManagedObjectContext>()> context;
    std::function<void()> resetStore;
    // A message shown in the conversation and said to screen readers (errors assertively).
    std::function<void(const std::string&, ui::Accessibility::Politeness)> injectTransientMessage;
    // A "zub" URL handed to the application delegate.
    std::function<void(const std::string&)> openApplicationURL;
    SpeechSessionFactory makeSpeechSession;
    // The text-to-speech client: whether it can speak, speak one text, stop everything, and
    // make the screen its delegate.
    std::function<bool()> canSpeak;
    std::function<void(const std::string&)> speak;
    std::function<void()> cancelSpeech;
    std::function<void(std::weak_ptr<ZubTextToSpeechManagerDelegate>)> setSpeechDelegate;
    // Makes the conversation, the bottom screen of the inner stack (given the context when the
    // view loads); empty or null: none.
    std::function<std::shared_ptr<ZubConversationScreen>()> makeConversation;
    // Makes the pages shown over the screen at launch: the tutorial, or with `whatsNew` the
    // what's-new pages; empty or null: none.
    std::function<std::shared_ptr<ui::ViewController>(bool whatsNew)> makeTutorial;
    // Makes the in-app web browser; empty: web links are handed to the desktop's browser.
    std::function<std::shared_ptr<ZubWebBrowserScreen>()> makeWebBrowser;
    // Makes the help panel; empty or null: there is none to open.
    std::function<std::shared_ptr<ZubHelpPanel>()> makeHelpPanel;
    // Makes the follower of tracked links; empty: ZubReferralFollower::create().
    std::function<std::shared_ptr<ZubReferralFollower>()> makeReferralFollower;
    // The user's music, paused while a question is recorded; null: none to pause.
    std::shared_ptr<ui::MusicPlayer> musicPlayer;
    // Whether there may be a microphone to record with (false: the music is not paused for a
    // question that cannot be recorded); empty: there may be.
    std::function<bool()> hasMicrophone;
  };

  static std::shared_ptr<ZubMainViewController> create(Services services);
  ZubMainViewController(Private, Services services);
  ~ZubMainViewController() override;

  // ZubMainScreen and ZubURLHandler
  bool sendQuery(const std::string& text, ZubQueryType type,
                 const ZubClient::Interpretations& interpretations) override;
  void handleURL(const std::optional<platform::Url>& url) override;
  std::shared_ptr<ui::NavigationController> navigationController() override;

  // Links, routed by ZubURLRouter ("zub" links go to the application delegate).
  //
  // Follows a tracked link under a loading overlay and hands its destination to the desktop: a
  // web page at once; where a redirect led to another scheme only once the user agrees, and
  // when the desktop may not open it the user is told so (ui::ExternalLinkOpener). One at a
  // time: a link routed here while another is followed is ignored.
  void openReferralURL(const platform::Url& url);
  // The overlay of the tracked link being followed, or null.
  const std::shared_ptr<ZubLoadingView>& loadingView() const;
  // The destination of the last tracked link, once reached; nothing while a link is followed
  // and after one that failed.
  const std::optional<platform::Url>& iTunesURL() const;
  // The opener of tracked links' destinations (its alerts, for tests).
  ui::ExternalLinkOpener& linkOpener();
  // Pushes the in-app web browser with `text` as its first page (or, with no browser, hands it
  // to the desktop); false when `text` is no absolute URL or nothing could open it.
  bool openURLInBrandedBrowser(const std::string& text);

  // The browser buttons' actions: they reach the inner stack's top screen only when it is a web
  // browser.
  void goBack();
  void goForward();
  void refresh();
  void stopLoading();
  // Fade the browser box out (the query field back to its full width, with its hint) or in (the
  // field narrowed beside the box, without hint) over kToolbarAnimation, or at once. Each acts
  // only when the box is in the other state.
  void hideBrowserControls(bool animated) override;
  void showBrowserControls(bool animated) override;
  // The inner stack as it was after its last transition.
  const std::vector<std::shared_ptr<ui::ViewController>>& previousNavStack() const {
    return previousNavStack_;
  }

  // Abandons a spoken question under way (without a message) and lays a new help panel over the
  // screen, replacing one still there; `show` opens it at once, otherwise a touch drags it open.
  void showHelp(bool show);
  void handleIconTouchDown() override { showHelp(false); }
  std::shared_ptr<ui::ViewController> helpViewController() override;
  // The notice that answers are held unsaved, under the navigation bar, over the conversation.
  void showUnsavedAnswersNotice(const std::string& text) override;
  void clearUnsavedAnswersNotice() override;
  const std::shared_ptr<ZubUnsavedAnswersNotice>& unsavedAnswersNotice() const {
    return unsavedNotice_;
  }

  // The question client the screen sends to (null when there is none).
  std::shared_ptr<ZubClient> questionClient() const;
  // ZubMainScreen: a question sent by anyone (ZubClientSentMessageNotification) whose answer has
  // not reached the screen through a store update (mergeBackgroundChangesFromNotification), or a
  // spoken question under way (connecting, recording or processing). A local command sends
  // nothing and awaits nothing.
  bool isAwaitingAnswer() const override;

  // Speech state.
  int speechState() const { return speechState_; }
  void setSpeechState(int state);
  void updateDisplayState();

  // The record button's action, and its logic once microphone access is settled.
  void recordAction();
  void realRecordAction();
  // Empties the store and the conversation.
  void clearConversation() override;
  void clearQueryString();
  // The query field lets go of the keyboard; a recording question is abandoned.
  void dismissTextfield();
  void updateVUMeter();

  // Speaking answers.
  bool vocalization() const { return vocalization_; }
  void setVocalization(bool vocalization);
  void vocalizeAction();
  void speakString(const std::string& text);
  void cancelSpeaking();
  void persistPlaybackState();
  void restorePlaybackState();
  void preparePlaybackForRecognition();
  void makeAudioActive();
  // The store's update (any thread): the updated answers of the save are spoken.
  void mergeBackgroundChangesFromNotification(const platform::UserInfo& info);
  int64_t speakingCount() const { return speakingCount_; }
  // ZubMainScreen: a text handed over whose playback has not finished.
  bool isSpeaking() const override { return speakingCount_ > 0; }

  // Spoken-question metrics.
  void ASRMetricsStartWithType(const std::string& source);
  void ASRMetricsRecording();
  void ASRMetricsProcessing();
  void ASRMetricsEndWithCode(int64_t code);
  void logASRErrorCode(int64_t code);
  const ZubSpeechQuestionMetrics& speechMetrics() const { return metrics_; }

  // Toolbar and voice meter.
  void showMicrophoneView();
  void hideMicrophoneView();
  bool isShowingTutorial() const { return isShowingTutorial_; }
  void setIsShowingTutorial(bool showing) override;
  ui::StatusBarStyle preferredStatusBarStyle() const override;

  // Views (the view is loaded first when needed).
  const std::shared_ptr<ui::View>& toolbar();
  // The toolbar's parts (the browser buttons among them).
  const ZubMainToolbar& mainToolbar() {
    toolbar();
    return *toolbar_;
  }
  const std::shared_ptr<ui::View>& containerView() const { return containerView_; }
  std::shared_ptr<ZubConversationScreen> conversationViewController() const override {
    return conversationViewController_;
  }
  const std::shared_ptr<ui::Button>& recordButton() const;
  const std::shared_ptr<ui::Button>& vocalizeButton() const { return vocalizeButton_; }
  std::shared_ptr<ZubTextField> queryTextField() const override;
  const std::shared_ptr<ui::Label>& queryTextLabel() const;
  const std::shared_ptr<ZubVoiceMeterView>& microphoneView() const;
  const std::shared_ptr<ui::View>& browserBox() const;
  const std::shared_ptr<KFSpeechToTextRequest>& speechRequest() const { return speechRequest_; }
  bool hasSpeechClient() const { return speechClient_ != nullptr; }

  // ui::ViewController
  void viewWillAppear(bool animated) override;
  // The query field becomes the window's default text responder: a key typed while nothing has
  // focus starts a typed question with it.
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // ui::NavigationControllerDelegate
  void willShowViewController(ui::NavigationController& navigation,
                              const std::shared_ptr<ui::ViewController>& controller,
                              bool animated) override;

  // ui::TextFieldDelegate
  bool textFieldShouldBeginEditing(ui::TextField& field) override;
  void textFieldDidBeginEditing(ui::TextField& field) override;
  bool textFieldShouldClear(ui::TextField& field) override;
  void textFieldDidEndEditing(ui::TextField& field) override;
  bool textFieldShouldReturn(ui::TextField& field) override;
  // Says once per editing that the question was cut to the longest the service takes.
  void textFieldDidReachMaximumLength(ui::TextField& field) override;
  // Says why nothing was pasted.
  void textFieldCouldNotPaste(ui::TextField& field, const std::string& problem) override;

  // KFSpeechClientDelegate
  void didReadyForRecording() override {}
  void didStartRecording() override;
  void didReceiveBuffer(const std::vector<uint8_t>& pcm) override { (void)pcm; }
  void didDetectSoundLevelChange(double level) override { vuLevel_ = level; }
  void didStopRecording() override;
  void didStopRecordingByEndpointer() override;
  void didHaveError(const platform::Error& error) override;
  void onNoSpeechTimeout() override;
  void onMaxSpeechTimeout() override;
  // Abandons the spoken question without an error (the speech library's errors come above).
  void abandonSpokenQuestion();

  // KFSpeechToTextRequestDelegate
  void didFinishWithTextResult(std::shared_ptr<KFSpeechToTextResult> result) override;

  // ZubTextToSpeechManagerDelegate
  void textToSpeechManagerWillBeginSpeaking() override;
  void textToSpeechManagerDidFinishSpeakingWithError(
      const std::optional<platform::Error>& error) override;

  // Keyboard observers.
  void keyboardWillShowForShrinker(const platform::UserInfo& info);
  void keyboardWillHideForShrinker(const platform::UserInfo& info);

 protected:
  void viewDidLoad() override;

 private:
  std::weak_ptr<ZubMainViewController> weakSelf();
  void setupSpeechKit();
  void startSpokenQuestion();
  void startSpeechClient(const platform::Url& url);
  // Whether the spoken question numbered `question` is the one under way and still connecting.
  bool isConnecting(uint64_t question) const;
  // The common end of a spoken question: meter out, pending images, idle, refresh stopped; an
  // error's code is logged at `level`.
  void endSpokenQuestion(std::optional<int64_t> errorCode,
                         platform::LogLevel level = platform::LogLevel::Error);
  void stoppedRecording();
  void cancelMeterRefresh();
  void cancelSpeechClient();
  void showLaunchPages();
  std::shared_ptr<ZubWebBrowserScreen> topWebBrowser() const;

  Services services_;
  // The audio session and the user's music.
  std::shared_ptr<ZubPlaybackKeeper> playback_;
  // Tapped links; made with the screen.
  std::shared_ptr<ZubURLRouter> router_;
  // Made with the toolbar, and when the view loads.
  std::shared_ptr<ZubBrowserBox> browserBox_;
  std::shared_ptr<ZubKeyboardShrinker> keyboard_;
  double vuLevel_ = 0;
  bool vocalization_ = false;
  bool isShowingTutorial_ = false;
  int speechState_ = ZubSpeechStateIdle;
  // Counts the spoken questions started, so that the queued steps of one know it.
  uint64_t spokenQuestion_ = 0;
  std::unique_ptr<ZubMainToolbar> toolbar_;
  std::shared_ptr<ZubConversationScreen> conversationViewController_;
  std::shared_ptr<ui::NavigationController> navigationController_;
  std::shared_ptr<ui::Button> vocalizeButton_;
  std::shared_ptr<ui::View> containerView_;
  std::shared_ptr<ZubUnsavedAnswersNotice> unsavedNotice_;  // made when first shown
  std::vector<std::shared_ptr<ui::ViewController>> previousNavStack_;
  std::shared_ptr<ui::ViewController> launchPages_;
  std::shared_ptr<ZubHelpPanel> helpViewController_;
  // Texts handed to the text-to-speech client whose playback has not finished.
  int64_t speakingCount_ = 0;
  // The request ids of the questions sent whose answers have not arrived in a store update.
  std::set<std::string> awaitedAnswers_;
  // The microphone's trouble last told ("NO_MICROPHONE", "MICROPHONE_LOST"), since the last
  // recording that started; empty: none.
  std::string microphoneProblemTold_;
  // Whether this editing of the query field has said that the question was cut.
  bool questionCutTold_ = false;
  ZubSpeechQuestionMetrics metrics_;
  std::shared_ptr<ZubSpeechSession> speechClient_;
  std::shared_ptr<KFSpeechToTextRequest> speechRequest_;
  platform::TaskHandle meterRefresh_;
  platform::ObserverToken storeToken_ = 0;
  platform::ObserverToken screenReaderToken_ = 0;
  platform::ObserverToken sentToken_ = 0;
};
