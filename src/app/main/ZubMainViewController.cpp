/*
 * Runs the main screen: it joins the toolbar, the inner navigation stack, the browser controls,
 * the help panel and the two ways of asking. A typed question goes from the field to sendQuery; a
 * spoken one goes from the record button through connecting, recording and processing, and its
 * recognised text ends in sendQuery as well. Answers return as store updates, which clear the
 * awaited request ids and may be spoken. speechState_ ties these parts together, deciding what a
 * tap does and whether an answer may be spoken. Instances must come from create, because callbacks
 * rely on weak references to the screen.
 */
#include "app/main/ZubMainViewController.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/ZubClassName.h"
#include "app/interfaces/ZubConversationScreen.h"
#include "app/interfaces/ZubHelpPanel.h"
#include "app/interfaces/ZubWebBrowserScreen.h"
#include "app/main/ZubBrowserBox.h"
#include "app/main/ZubKeyboardShrinker.h"
#include "app/main/ZubLoadingView.h"
#include "app/main/ZubMainToolbar.h"
#include "app/main/ZubNavigationBar.h"
#include "app/main/ZubPlaybackKeeper.h"
#include "app/main/ZubSpeechRequestBuilder.h"
#include "app/main/ZubSpeechSession.h"
#include "app/main/ZubSpokenAnswers.h"
#include "app/main/ZubTextField.h"
#include "app/main/ZubURLRouter.h"
#include "app/main/ZubUnsavedAnswersNotice.h"
#include "app/main/ZubVoiceMeterView.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/models/ZubAnswer.h"
#include "app/service/ZubClientNotifications.h"
#include "app/store/ZubStoreNotifications.h"
#include "metrics/ZORMetricEvent.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/RunLoop.h"
#include "platform/StringTable.h"
#include "platform/UnicodeWhitespace.h"
#include "platform/WeakCall.h"
#include "platform/audio/AudioStatus.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ObjectID.h"
#include "speech/KFError.h"
#include "speech/KFSpeechToTextRequest.h"
#include "ui/Accessibility.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/MicrophonePermission.h"
#include "ui/NavigationItem.h"
#include "ui/Window.h"

namespace {

constexpr const char* kClassName = "ZubMainViewController";
constexpr const char* kVocalizeDisabledKey = "vocalizeDisabled";
constexpr const char* kTutorialShownKey = "ZubTutorialShown";
constexpr const char* kWhatsNewShowAtLaunchKey = "ZubWhatsNewShowAtLaunch";
// Between the navigation bar and the unsaved-answers notice.
constexpr double kUnsavedNoticeGap = 6;

std::string trimmed(const std::string& text) {
  return std::string(platform::UnicodeWhitespace::trim(text));
}

std::string localized(const char* key) { return platform::StringTable::localizedString(key); }

}  // namespace

// ---- Life ----

std::shared_ptr<ZubMainViewController> ZubMainViewController::create(Services services) {
  // The wiring is done here and not in the constructor because the callbacks need a weak
  // reference, which exists only once a shared pointer owns the screen.
  auto screen = std::make_shared<ZubMainViewController>(Private{}, std::move(services));
  std::weak_ptr<ZubMainViewController> weak = screen;
  ZubURLRouter::Services links;
  links.openApplicationURL = screen->services_.openApplicationURL;
  links.makeWebBrowser = screen->services_.makeWebBrowser;
  links.makeReferralFollower = screen->services_.makeReferralFollower;
  // Router and screen would keep each other alive if these callbacks held the screen strongly.
  // They look the value up on each call, so the router can be made before the view and the stack
  // exist.
  links.navigation = [weak]() -> std::shared_ptr<ui::NavigationController> {
    auto self = weak.lock();
    return self ? self->navigationController_ : nullptr;
  };
  links.overlayHost = [weak]() -> std::shared_ptr<ui::View> {
    auto self = weak.lock();
    return self ? self->view() : nullptr;
  };
  screen->router_ = ZubURLRouter::create(std::move(links));
  ZubURLHandler::setShared(screen);
  // Every question sent (typed, spoken, a link's, a rating's, a help question) is awaited until
  // its answer comes in a store update.
  screen->sentToken_ = platform::NotificationCenter::defaultCenter().addObserver(
      ZubClientSentMessageNotification, nullptr, [weak](const platform::Notification& sent) {
        auto self = weak.lock();
        const nlohmann::json* id = sent.userInfo.json("requestId");
        if (self && id != nullptr && id->is_string()) {
          // A set, so an id reported twice is awaited once. A report without a textual id is left
          // out, because no answer could be matched to it.
          self->awaitedAnswers_.insert(id->get<std::string>());
        }
      });
  return screen;
}

// playback_ is made from the member services_, as the parameter has been moved from by then.
// services_ must therefore be declared before playback_ in the class.
ZubMainViewController::ZubMainViewController(Private, Services services)
    : services_(std::move(services)), playback_(ZubPlaybackKeeper::create(services_.musicPlayer)) {}

ZubMainViewController::~ZubMainViewController() {
  // A token of 0 means not registered. The store and screen-reader observers come only with the
  // loaded view, so a screen that was never shown has just the one from create.
  if (meterRefresh_) meterRefresh_->cancel();
  auto& center = platform::NotificationCenter::defaultCenter();
  if (storeToken_ != 0) center.removeObserver(storeToken_);
  if (screenReaderToken_ != 0) center.removeObserver(screenReaderToken_);
  if (sentToken_ != 0) center.removeObserver(sentToken_);
}

std::weak_ptr<ZubMainViewController> ZubMainViewController::weakSelf() {
  // Works only while a shared pointer owns the screen, so it cannot be used in the constructor or
  // the destructor.
  return std::static_pointer_cast<ZubMainViewController>(shared_from_this());
}

void ZubMainViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  // This only queues its work on the main loop; nothing below may count on store updates being
  // observed yet.
  setupSpeechKit();
  if (services_.setSpeechDelegate) services_.setSpeechDelegate(weakSelf());

  const std::shared_ptr<ui::View>& main = view();
  main->setBackgroundColor(ui::Color::white());
  containerView_ = std::make_shared<ui::View>(main->bounds());
  containerView_->setBackgroundColor(ui::Color::white());
  containerView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  main->addSubview(containerView_);

  // The toolbar takes the bottom strip of its own height, the inner stack the rest.
  const std::shared_ptr<ui::View>& bar = toolbar();
  ui::Rect bounds(0, 0, main->bounds().size.width, main->bounds().size.height);
  // For a view of 320 by 480 and a bar height of 50, the stack gets 430 points and the bar starts
  // at y 430.
  double height = bar->sizeThatFits(bounds.size).height;
  ui::Rect stack(0, 0, bounds.size.width, bounds.size.height - height);
  bar->setFrame(ui::Rect(0, bounds.size.height - height, bounds.size.width, height));
  containerView_->addSubview(bar);

  // The conversation is optional. Without it the stack stays empty, and every later use checks the
  // pointer.
  conversationViewController_ = services_.makeConversation ? services_.makeConversation() : nullptr;
  if (conversationViewController_) {
    conversationViewController_->setManagedObjectContext(services_.context ? services_.context()
                                                                           : nullptr);
    conversationViewController_->setQueryFieldSource(
        [weak = weakSelf()]() -> std::shared_ptr<ui::TextField> {
          // The conversation is owned by this screen, so it gets a weak way back to the field.
          auto self = weak.lock();
          return self ? self->queryTextField() : nullptr;
        });
  }
  navigationController_ = std::make_shared<ui::NavigationController>(
      ui::NavigationController::navigationBarClass<ZubNavigationBar>());
  // Set before the conversation goes onto the stack, so that this screen is already listening when
  // its first controller arrives.
  navigationController_->setDelegate(weakSelf());
  // The bar's mascot opens this screen's help panel.
  if (auto bar =
          std::dynamic_pointer_cast<ZubNavigationBar>(navigationController_->navigationBar())) {
    bar->setMainScreenSource(
        [weak = weakSelf()]() -> std::shared_ptr<ZubMainScreen> { return weak.lock(); });
  }
  addChildViewController(navigationController_);
  if (conversationViewController_) {
    navigationController_->setViewControllers({conversationViewController_}, false);
  }
  const std::shared_ptr<ui::View>& stackView = navigationController_->view();
  stackView->setFrame(stack);
  stackView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  stackView->setFocusOrder(ZubMainToolbar::kConversationFocusOrder);
  // Index 0 puts the stack behind the toolbar, which was added earlier.
  containerView_->insertSubview(stackView, 0);

  // The speaker switch, shown by the conversation in its bar.
  vocalizeButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  vocalizeButton_->setFrame(ui::Rect(0, 0, 33, 44));
  vocalizeButton_->setImage(ui::Image::named("speaker-off"), ui::ControlStateNormal);
  auto on = ui::Image::named("speaker-on");
  for (unsigned state : {unsigned(ui::ControlStateHighlighted), unsigned(ui::ControlStateSelected),
                         unsigned(ui::ControlStateHighlighted | ui::ControlStateSelected)}) {
    vocalizeButton_->setImage(on, state);
  }
  vocalizeButton_->setIsAccessibilityElement(true);
  vocalizeButton_->setAccessibilityLabel(platform::StringTable::localizedString("A11Y_SPEAKER_L"));
  vocalizeButton_->setAccessibilityTraits(ui::AccessibilityTraitButton |
                                          ui::AccessibilityTraitToggleButton);
  // Hidden exactly while a screen reader runs, as the desktop's state changes.
  screenReaderToken_ = platform::NotificationCenter::defaultCenter().addObserver(
      ui::Accessibility::kScreenReaderStatusChangedNotification, nullptr,
      [weak = weakSelf()](const platform::Notification&) {
        if (auto self = weak.lock()) self->updateDisplayState();
      });
  vocalizeButton_->addTarget(
      [weak = weakSelf()](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->vocalizeAction();
      },
      ui::ControlEventTouchUpInside);
  if (conversationViewController_) conversationViewController_->setVocalizeButton(vocalizeButton_);
  // The preference stores the opposite of the switch: a stored true turns speaking off. The call
  // comes after the button is made so that the button can show the result, and it does nothing
  // when the value is already the current one.
  setVocalization(!platform::Preferences::standard()->boolForKey(kVocalizeDisabledKey));

  // Typing shrinks the screen above the keyboard and abandons a spoken question.
  keyboard_ =
      ZubKeyboardShrinker::create(containerView_, queryTextField(),
                                  platform::weakCall(weakSelf(), [](ZubMainViewController& self) {
                                    // The session has to be cancelled first, because
                                    // abandonSpokenQuestion lets go of it.
                                    self.cancelSpeechClient();
                                    self.abandonSpokenQuestion();
                                    if (auto client = self.questionClient())
                                      client->startZubQuery();
                                  }));
}

const std::shared_ptr<ui::View>& ZubMainViewController::toolbar() {
  // Built on first use, with its actions wired once. Until then toolbar_ is null, which is why so
  // many methods test it before they touch a toolbar view.
  if (!toolbar_) {
    toolbar_ = std::make_unique<ZubMainToolbar>();
    std::weak_ptr<ZubMainViewController> weak = weakSelf();
    toolbar_->recordButton()->addTarget(
        [weak](ui::Control&, const ui::Event*) {
          if (auto self = weak.lock()) self->recordAction();
        },
        ui::ControlEventTouchUpInside);
    toolbar_->queryTextField()->setDelegate(weak);
    // Takes a member function, so the four browser buttons share one weakly bound handler.
    auto wire = [weak](const std::shared_ptr<ui::Button>& button,
                       void (ZubMainViewController::*action)()) {
      button->addTarget(
          [weak, action](ui::Control&, const ui::Event*) {
            if (auto self = weak.lock()) ((*self).*action)();
          },
          ui::ControlEventTouchUpInside);
    };
    browserBox_ =
        ZubBrowserBox::create(toolbar_->browserBox(), toolbar_->queryTextField(),
                              [weak]() -> std::shared_ptr<ui::ViewController> {
                                auto self = weak.lock();
                                return self && self->navigationController_
                                           ? self->navigationController_->topViewController()
                                           : nullptr;
                              });
    wire(toolbar_->backButton(), &ZubMainViewController::goBack);
    wire(toolbar_->forwardButton(), &ZubMainViewController::goForward);
    wire(toolbar_->refreshButton(), &ZubMainViewController::refresh);
    wire(toolbar_->stopButton(), &ZubMainViewController::stopLoading);
  }
  return toolbar_->view();
}

const std::shared_ptr<ui::Button>& ZubMainViewController::recordButton() const {
  // Like the label, meter and browser-box accessors below, this needs the toolbar to exist;
  // callers check toolbar_ first. Only queryTextField answers null without one.
  return toolbar_->recordButton();
}
std::shared_ptr<ZubTextField> ZubMainViewController::queryTextField() const {
  return toolbar_ ? toolbar_->queryTextField() : nullptr;
}
const std::shared_ptr<ui::Label>& ZubMainViewController::queryTextLabel() const {
  return toolbar_->queryTextLabel();
}
const std::shared_ptr<ZubVoiceMeterView>& ZubMainViewController::microphoneView() const {
  return toolbar_->microphoneView();
}
const std::shared_ptr<ui::View>& ZubMainViewController::browserBox() const {
  return toolbar_->browserBox();
}

std::shared_ptr<ui::NavigationController> ZubMainViewController::navigationController() {
  return navigationController_;
}

void ZubMainViewController::viewWillAppear(bool animated) {
  // Paired with viewDidDisappear, so a screen that is covered does not react to the keyboard.
  if (keyboard_) keyboard_->observe();
  showLaunchPages();
  ui::ViewController::viewWillAppear(animated);
}

void ZubMainViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  // The view has a window only once it is on screen, so this cannot be done when the view loads.
  if (ui::Window* window = view()->window(); window && toolbar_) {
    window->setDefaultTextResponder(queryTextField());
  }
}

void ZubMainViewController::viewDidDisappear(bool animated) {
  if (keyboard_) keyboard_->stopObserving();
  ui::ViewController::viewDidDisappear(animated);
}

void ZubMainViewController::showLaunchPages() {
  // launchPages_ also serves as the mark that pages were shown: the screen may appear many times,
  // but adds them once. If none were due, the preferences are read again at the next appearance.
  if (!services_.makeTutorial || launchPages_) return;
  auto defaults = platform::Preferences::standard();
  std::shared_ptr<ui::ViewController> pages;
  // The tutorial comes before the news pages: while it has not been marked as shown, the second
  // preference is not looked at.
  if (!defaults->boolForKey(kTutorialShownKey)) {
    pages = services_.makeTutorial(false);
  } else if (defaults->boolForKey(kWhatsNewShowAtLaunchKey)) {
    pages = services_.makeTutorial(true);
  }
  if (!pages) return;
  launchPages_ = pages;
  addChildViewController(pages);
  view()->addSubview(pages->view());
}

void ZubMainViewController::setIsShowingTutorial(bool showing) {
  isShowingTutorial_ = showing;
  setNeedsStatusBarAppearanceUpdate();
}

ui::StatusBarStyle ZubMainViewController::preferredStatusBarStyle() const {
  return isShowingTutorial_ ? ui::StatusBarStyle::LightContent : ui::StatusBarStyle::Default;
}

// ---- Speech state ----

void ZubMainViewController::setSpeechState(int state) {
  // State changes in this class go through here, so that the meter and the buttons follow.
  // Assigning speechState_ directly would leave them showing the former state.
  speechState_ = state;
  if (toolbar_) microphoneView()->setProcessing(state == ZubSpeechStateProcessing);
  updateDisplayState();
}

void ZubMainViewController::updateDisplayState() {
  if (toolbar_) {
    // Selected from the tap until the result is in, which shows the active picture. Speaking an
    // answer does not select the button.
    recordButton()->setSelected(speechState_ == ZubSpeechStateConnecting ||
                                speechState_ == ZubSpeechStateRecording ||
                                speechState_ == ZubSpeechStateProcessing);
  }
  if (vocalizeButton_) {
    vocalizeButton_->setSelected(vocalization_);
    vocalizeButton_->setEnabled(true);
    vocalizeButton_->setHidden(ui::Accessibility::isScreenReaderRunning());
  }
}

// ---- Questions ----

bool ZubMainViewController::sendQuery(const std::string& text, ZubQueryType type,
                                      const ZubClient::Interpretations& interpretations) {
  std::string question = trimmed(text);
  if (question.empty()) return false;
  // Only a person typing into the field may clear: a link, an instance hand-over or a help
  // question carrying the command asks it as an ordinary question.
  if (question == kClearStoreCommand && type == ZubQueryTypeText) {
    // Popped without animation, so the conversation is already on top when it is emptied.
    if (navigationController_) navigationController_->popToRootViewControllerAnimated(false);
    clearConversation();
    return false;
  }
  if (navigationController_) navigationController_->popToRootViewControllerAnimated(true);
  auto client = questionClient();
  // The screen has returned to the conversation by now; false tells the caller only that no
  // question went out.
  if (!client) return false;
  client->sendZubQuery(question, interpretations, type);
  return true;
}

bool ZubMainViewController::isAwaitingAnswer() const {
  // Covers both halves of a wait: a spoken question not yet sent and a sent one not yet answered.
  // Speaking an answer does not count, as that answer has already come.
  return !awaitedAnswers_.empty() || speechState_ == ZubSpeechStateConnecting ||
         speechState_ == ZubSpeechStateRecording || speechState_ == ZubSpeechStateProcessing;
}

std::shared_ptr<ZubClient> ZubMainViewController::questionClient() const {
  return services_.client ? services_.client() : nullptr;
}

void ZubMainViewController::clearConversation() {
  // The store is emptied before the conversation screen is told to clear itself.
  if (services_.resetStore) services_.resetStore();
  if (conversationViewController_) conversationViewController_->clearConversation();
}

void ZubMainViewController::clearQueryString() {
  if (!toolbar_) return;
  // Field and label are cleared together because the label lies over the field and would go on
  // showing the old text.
  queryTextField()->setText("");
  queryTextLabel()->setText("");
}

// ---- Links, the browser buttons and the inner stack ----

void ZubMainViewController::handleURL(const std::optional<platform::Url>& url) {
  if (url) router_->handleURL(*url);
}

void ZubMainViewController::openReferralURL(const platform::Url& url) {
  router_->openReferralURL(url);
}

const std::shared_ptr<ZubLoadingView>& ZubMainViewController::loadingView() const {
  return router_->loadingView();
}

const std::optional<platform::Url>& ZubMainViewController::iTunesURL() const {
  return router_->iTunesURL();
}

ui::ExternalLinkOpener& ZubMainViewController::linkOpener() { return router_->linkOpener(); }

bool ZubMainViewController::openURLInBrandedBrowser(const std::string& text) {
  return router_->openURLInBrandedBrowser(text);
}

std::shared_ptr<ZubWebBrowserScreen> ZubMainViewController::topWebBrowser() const {
  return browserBox_ ? browserBox_->topWebBrowser() : nullptr;
}

void ZubMainViewController::goBack() {
  if (browserBox_) browserBox_->goBack();
}
void ZubMainViewController::goForward() {
  if (browserBox_) browserBox_->goForward();
}
void ZubMainViewController::refresh() {
  if (browserBox_) browserBox_->refresh();
}
void ZubMainViewController::stopLoading() {
  if (browserBox_) browserBox_->stopLoading();
}

void ZubMainViewController::hideBrowserControls(bool animated) {
  if (browserBox_) browserBox_->hide(animated);
}

void ZubMainViewController::showBrowserControls(bool animated) {
  if (browserBox_) browserBox_->show(animated);
}

void ZubMainViewController::willShowViewController(
    ui::NavigationController& navigation, const std::shared_ptr<ui::ViewController>& controller,
    bool animated) {
  // The stack has already told `controller` that it will appear.
  const auto& stack = navigation.viewControllers();
  auto metrics = ZubMetricsManager::sharedInstance();
  // Timing changes only when the stack really ends with this controller; otherwise the comparison
  // below would not describe a finished push or pop.
  if (metrics && controller && !stack.empty() && stack.back() == controller) {
    if (stack.size() >= 2) metrics->pauseTimingViewController(stack[stack.size() - 2].get());
    metrics->startTimingViewController(controller.get(), ZubClassNameOf(*controller));
    // Stops the screens that a pop removed. Going from three screens to one, i runs over 1 and 2
    // of the former stack; after a push the loop does not run, as the new stack is the longer one.
    for (size_t i = stack.size(); i < previousNavStack_.size(); ++i) {
      metrics->stopTimingViewController(previousNavStack_[i].get());
    }
  }
  // previousNavStack_ still holds the stack of the last report, so its last entry is the screen
  // being left.
  bool wasBrowser = !previousNavStack_.empty() &&
                    std::dynamic_pointer_cast<ZubWebBrowserScreen>(previousNavStack_.back());
  if (wasBrowser) {
    hideBrowserControls(animated);
  } else if (auto browser = std::dynamic_pointer_cast<ZubWebBrowserScreen>(controller);
             browser && !browser->navigationHidden()) {
    showBrowserControls(animated);
  }
  // Ends any typing, which drops unsent text through textFieldDidEndEditing.
  if (toolbar_) queryTextField()->resignFirstResponder();
  if (auto bar = std::dynamic_pointer_cast<ZubNavigationBar>(navigation.navigationBar())) {
    bar->setIsConversationBar(controller && controller == conversationViewController_, animated);
  }
  // Saved last, because the timing loop and the browser check above need the former stack. The
  // assignment makes a copy; `stack` itself refers to the navigation controller's own list.
  previousNavStack_ = stack;
}

// ---- The help panel ----

void ZubMainViewController::showHelp(bool show) {
  // The spoken question ends before the panel is asked for, and so also when no panel can be made.
  cancelSpeechClient();
  abandonSpokenQuestion();
  auto panel = services_.makeHelpPanel ? services_.makeHelpPanel() : nullptr;
  if (!panel) return;
  // An earlier panel is taken down only if it is still a child here; one that was already removed
  // needs nothing. Its view is touched only if loaded, so none is created just to be removed.
  if (helpViewController_ && helpViewController_->parentViewController().get() == this) {
    if (helpViewController_->isViewLoaded()) helpViewController_->view()->removeFromSuperview();
    helpViewController_->removeFromParentViewController();
  }
  helpViewController_ = panel;
  addChildViewController(panel);
  view()->addSubview(panel->view());
  // With false the panel is in place but not opened, leaving the opening to the caller.
  if (show) panel->show();
}

std::shared_ptr<ui::ViewController> ZubMainViewController::helpViewController() {
  return helpViewController_;
}

void ZubMainViewController::showUnsavedAnswersNotice(const std::string& text) {
  if (!containerView_) return;
  // Made at the first message and reused for later ones, so two notices cannot lie on top of each
  // other.
  if (!unsavedNotice_) {
    unsavedNotice_ = std::make_shared<ZubUnsavedAnswersNotice>();
    unsavedNotice_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    containerView_->addSubview(unsavedNotice_);
  }
  const double barBottom =
      navigationController_ ? navigationController_->navigationBar()->frame().maxY() : 0;
  // A navigation bar ending at 64 puts the notice at 70. Without a navigation controller the
  // distance is counted from 0.
  unsavedNotice_->show(text, barBottom + kUnsavedNoticeGap);
}

void ZubMainViewController::clearUnsavedAnswersNotice() {
  if (unsavedNotice_) unsavedNotice_->clear();
}

// ---- The record button and a spoken question ----

void ZubMainViewController::recordAction() {
  if (conversationViewController_) conversationViewController_->setShouldScrollUnsolicitedBTW(true);
  // The answer comes on another thread.
  ui::MicrophonePermission::requestAccess([weak = weakSelf()](bool granted) {
    // Posted in every case, so what the tap does depends on the speech state when the main loop
    // gets to it, not on the state at the tap.
    platform::RunLoop::main().post([weak, granted] {
      auto self = weak.lock();
      if (!self) return;
      if (granted) {
        self->realRecordAction();
      } else if (self->services_.injectTransientMessage) {
        self->services_.injectTransientMessage(localized("MIC_PERMISSION_EXPLANATION"),
                                               ui::Accessibility::Politeness::Polite);
      }
    });
  });
}

void ZubMainViewController::realRecordAction() {
  // An answer still playing (in the speaking state, or left playing when help or typing ended
  // it) stops: Zub never talks over what it records.
  if (speechState_ == ZubSpeechStateSpeaking || speakingCount_ > 0) cancelSpeaking();
  // When cancelSpeaking has ended the speaking state, the state read here is idle, so a single tap
  // both silences the answer and starts the next question.
  switch (speechState_) {
    case ZubSpeechStateRecording:
      // Ends only the recording. The session is kept, and the state moves on when the client
      // reports that it stopped.
      if (auto session = speechClient_) session->stopListening();
      break;
    case ZubSpeechStateConnecting:
      // Nothing has been recorded yet, so a second tap gives the question up instead of sending it
      // for recognition.
      cancelSpeechClient();
      abandonSpokenQuestion();
      break;
    case ZubSpeechStateIdle:
      startSpokenQuestion();
      break;
    // While a result is being processed a tap changes nothing.
    default:
      break;
  }
}

void ZubMainViewController::startSpokenQuestion() {
  if (toolbar_) queryTextField()->resignFirstResponder();
  // Checked before any state changes: without an address the screen stays idle, and there is
  // neither a meter to hide nor music to resume.
  std::optional<platform::Url> url = services_.speechURL ? services_.speechURL() : std::nullopt;
  if (!url) {
    if (services_.injectTransientMessage) {
      services_.injectTransientMessage(localized("NO_ASR_URL"),
                                       ui::Accessibility::Politeness::Assertive);
    }
    return;
  }
  if (auto client = questionClient()) client->startZubQuery();
  // Both queued steps belong to this question only: once it is abandoned (help opened, the
  // keyboard shown, a second tap) they do nothing, even when another question has started since.
  uint64_t question = ++spokenQuestion_;
  auto& loop = platform::RunLoop::main();
  // Queued before the state is set below but run after it, since this method itself occupies the
  // main loop. isConnecting therefore sees the connecting state.
  loop.post(platform::weakCall(weakSelf(), [question](ZubMainViewController& self) {
    if (self.isConnecting(question)) self.showMicrophoneView();
  }));
  setSpeechState(ZubSpeechStateConnecting);
  // Without a microphone the question cannot be recorded: the music is left alone.
  if (!services_.hasMicrophone || services_.hasMicrophone()) preparePlaybackForRecognition();
  // Queued second, so the meter's fade is under way before the client starts. The address is
  // copied because the local optional is gone when the step runs.
  loop.post(platform::weakCall(weakSelf(), [question, url = *url](ZubMainViewController& self) {
    if (self.isConnecting(question)) self.startSpeechClient(url);
  }));
}

bool ZubMainViewController::isConnecting(uint64_t question) const {
  // The state alone is not enough. If question 1 was given up and question 2 is connecting, a late
  // step of question 1 compares 1 with 2 and stops.
  return speechState_ == ZubSpeechStateConnecting && spokenQuestion_ == question;
}

void ZubMainViewController::startSpeechClient(const platform::Url& url) {
  // Without a question client the request is still made, with an empty id.
  auto client = questionClient();
  auto request = ZubSpeechRequestBuilder::makeRequest(
      client ? client->nextRequestID() : std::string(), url,
      services_.location ? services_.location() : std::nullopt);
  auto config = ZubSpeechRequestBuilder::vadConfig();
  std::shared_ptr<ZubSpeechSession> session;
  if (request) {
    request->setDelegate(weakSelf());
    // Kept beyond this method because didFinishWithTextResult needs the request to turn the result
    // into a question.
    speechRequest_ = request;
    if (services_.makeSpeechSession) {
      session = services_.makeSpeechSession(request, url.absoluteString(), config, weakSelf());
    }
  }
  // Covers a request that could not be made, a missing session factory and a factory that returned
  // null.
  if (!session) {
    ZUB_LOG_ERROR("%s: the speech client cannot be made", kClassName);
    // By now the meter is showing and music may be paused; this undoes both and returns to idle.
    abandonSpokenQuestion();
    return;
  }
  // Stored before listening starts, so that a report arriving during that call finds the session
  // to stop or cancel.
  speechClient_ = session;
  // The event is open before the client starts, so that an error the client reports at once is
  // counted against this question rather than lost.
  ASRMetricsStartWithType(ZubSpeechQuestionMetrics::kSource);
  // The local pointer keeps the session alive through this call even if an immediate error clears
  // speechClient_.
  session->startListening();
}

void ZubMainViewController::cancelSpeechClient() {
  // The local copy keeps the session alive if a report during cancel clears the member. State and
  // pointer are left as they are, so callers follow up with abandonSpokenQuestion.
  if (auto session = speechClient_) session->cancel();
}

void ZubMainViewController::didStartRecording() {
  microphoneProblemTold_.clear();
  ASRMetricsRecording();
  setSpeechState(ZubSpeechStateRecording);
  if (toolbar_) toolbar_->setRecordButtonActiveImage("bar-mic-on");
  // Only one refresh may be pending: each refresh queues the next, so a leftover one would go on
  // beside the new one.
  cancelMeterRefresh();
  meterRefresh_ = platform::RunLoop::main().postAfter(
      kMeterInterval, platform::weakCall(weakSelf(), &ZubMainViewController::updateVUMeter));
}

void ZubMainViewController::updateVUMeter() {
  // Draws the latest vuLevel_ and queues itself again. The chain does not end by itself;
  // cancelMeterRefresh has to break it whenever a recording ends.
  if (toolbar_) microphoneView()->setLevel(vuLevel_);
  meterRefresh_ = platform::RunLoop::main().postAfter(
      kMeterInterval, platform::weakCall(weakSelf(), &ZubMainViewController::updateVUMeter));
}

void ZubMainViewController::cancelMeterRefresh() {
  if (meterRefresh_) meterRefresh_->cancel();
  meterRefresh_.reset();
}

void ZubMainViewController::didStopRecordingByEndpointer() { stoppedRecording(); }

void ZubMainViewController::didStopRecording() {
  // Only this way of stopping is marked as manual in the metrics; from here on both continue
  // alike.
  metrics_.manuallyEndpointed();
  stoppedRecording();
}

void ZubMainViewController::stoppedRecording() {
  ASRMetricsProcessing();
  cancelMeterRefresh();
  if (toolbar_) toolbar_->setRecordButtonActiveImage("bar-mic-pending");
  setSpeechState(ZubSpeechStateProcessing);
  // Music resumes as soon as the microphone is no longer needed, without waiting for the
  // recognised text.
  restorePlaybackState();
}

void ZubMainViewController::onMaxSpeechTimeout() {
  // Treated like a tap on the record button: what was said so far is kept and still recognised.
  if (auto session = speechClient_) session->stopListening();
}

void ZubMainViewController::onNoSpeechTimeout() {
  // Nothing was said, so there is nothing to recognise: the question is cancelled, not just its
  // recording.
  cancelSpeechClient();
  if (services_.injectTransientMessage)
    services_.injectTransientMessage(localized("ASR_NO_RESULTS"),
                                     ui::Accessibility::Politeness::Polite);
  abandonSpokenQuestion();
}

void ZubMainViewController::didHaveError(const platform::Error& error) {
  // A missing or vanished microphone is told to the user, as a refused one is; other errors of
  // the speech library end the question silently, and are logged.
  std::optional<int32_t> audio = KFError::audioStatus(error);
  // An error without an audio status leaves `audio` empty, which equals neither value.
  const bool microphone =
      audio == platform::kAudioStatusNoDevice || audio == platform::kAudioStatusDeviceLost;
  // The question is ended before the user is told, so the screen is idle again when the message
  // appears.
  endSpokenQuestion(error.code,
                    microphone ? platform::LogLevel::Warning : platform::LogLevel::Error);
  const char* message = nullptr;
  if (audio == platform::kAudioStatusNoDevice) message = "NO_MICROPHONE";
  if (audio == platform::kAudioStatusDeviceLost) message = "MICROPHONE_LOST";
  // Told once: more taps without a microphone add nothing until a recording has worked again.
  if (message == nullptr || microphoneProblemTold_ == message) return;
  // Remembers which message was told, not merely that one was. Two NO_MICROPHONE errors followed
  // by a MICROPHONE_LOST give two messages, one of each.
  microphoneProblemTold_ = message;
  if (services_.injectTransientMessage) {
    services_.injectTransientMessage(localized(message), ui::Accessibility::Politeness::Assertive);
  }
}

// No code means a deliberate end: the metrics get 0, and no error is logged or counted.
void ZubMainViewController::abandonSpokenQuestion() { endSpokenQuestion(std::nullopt); }

void ZubMainViewController::endSpokenQuestion(std::optional<int64_t> errorCode,
                                              platform::LogLevel level) {
  // The common end of a question that yields no text. It is also called when none is in progress,
  // for instance when help opens, so each step has to do no harm then.
  ASRMetricsEndWithCode(errorCode.value_or(0));
  if (errorCode) {
    platform::Log::writef(level, "%s: speech error %lld", kClassName,
                          static_cast<long long>(*errorCode));
    logASRErrorCode(*errorCode);
  }
  hideMicrophoneView();
  cancelMeterRefresh();
  // This ends the speaking state too but leaves speakingCount_ alone, as the playback itself goes
  // on. realRecordAction therefore looks at the count as well as the state.
  setSpeechState(ZubSpeechStateIdle);
  speechClient_.reset();
  // No answer to speak comes of it: music paused for the recording plays again.
  restorePlaybackState();
}

void ZubMainViewController::didFinishWithTextResult(std::shared_ptr<KFSpeechToTextResult> result) {
  // Any result ends the metrics with 200, even one in which no question is found below.
  ASRMetricsEndWithCode(200);
  hideMicrophoneView();
  // Idle before the question is sent, because speakString drops texts while the state is
  // processing and the answer to this question should be heard.
  setSpeechState(ZubSpeechStateIdle);
  cancelMeterRefresh();
  if (toolbar_) queryTextField()->resignFirstResponder();
  std::optional<std::string> question;
  ZubClient::Interpretations interpretations;
  if (speechRequest_) {
    // Also fills `interpretations`, which travel with the question to the client.
    question =
        ZubSpeechRequestBuilder::recognisedQuestion(*speechRequest_, result, interpretations);
  }
  // Stays empty both when nothing was recognised and when no request is kept; the user gets the
  // same message in either case.
  if (question) {
    sendQuery(*question, ZubQueryTypeSpeech, interpretations);
  } else if (services_.injectTransientMessage) {
    services_.injectTransientMessage(localized("ASR_NO_RESULTS"),
                                     ui::Accessibility::Politeness::Polite);
  }
  speechClient_.reset();
  // Resumed when the recording stopped; this covers a result that came without that report.
  restorePlaybackState();
}

void ZubMainViewController::dismissTextfield() {
  if (toolbar_) queryTextField()->resignFirstResponder();
  hideMicrophoneView();
  // Only a running recording is given up. A question that is still connecting or already being
  // processed goes on.
  if (speechState_ == ZubSpeechStateRecording) {
    cancelSpeechClient();
    abandonSpokenQuestion();
  }
}

// ---- Metrics of a spoken question ----

void ZubMainViewController::ASRMetricsStartWithType(const std::string& source) {
  auto client = questionClient();
  metrics_.start(source, client ? client->nextRequestID() : std::string());
}
void ZubMainViewController::ASRMetricsRecording() { metrics_.recording(); }
void ZubMainViewController::ASRMetricsProcessing() { metrics_.processing(); }
void ZubMainViewController::ASRMetricsEndWithCode(int64_t code) { metrics_.end(code); }
void ZubMainViewController::logASRErrorCode(int64_t code) { metrics_.logErrorCode(code); }

// ---- Speaking answers ----

void ZubMainViewController::setupSpeechKit() {
  // Runs in a later turn of the main loop, and only if the screen still exists then.
  platform::RunLoop::main().post(platform::weakCall(weakSelf(), [](ZubMainViewController& self) {
    self.playback_->start();
    self.storeToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        ZubStoreUpdatedNotification, nullptr,
        [weak = self.weakSelf()](const platform::Notification& notification) {
          // Store updates arrive on the storage queue, so the user info is copied and handed to
          // the main loop. The screen is locked only there, so this handler cannot be the one to
          // release it on the wrong thread.
          platform::RunLoop::main().post([weak, info = notification.userInfo] {
            if (auto self = weak.lock()) self->mergeBackgroundChangesFromNotification(info);
          });
        });
  }));
}

void ZubMainViewController::makeAudioActive() { playback_->makeAudioActive(); }
void ZubMainViewController::persistPlaybackState() { playback_->persist(); }
void ZubMainViewController::preparePlaybackForRecognition() { playback_->prepareForRecognition(); }
void ZubMainViewController::restorePlaybackState() { playback_->restore(); }

void ZubMainViewController::mergeBackgroundChangesFromNotification(const platform::UserInfo& info) {
  auto context = services_.context ? services_.context() : nullptr;
  // Without a context the ids cannot be resolved: nothing is spoken and the awaited answers stay
  // awaited.
  if (!context) return;
  if (!awaitedAnswers_.empty()) {
    for (const char* key : {"inserted", "updated"}) {
      auto ids = info.object<const std::vector<platform::ObjectID>>(key);
      if (!ids) continue;
      for (const platform::ObjectID& id : *ids) {
        // Decided from the id alone, so records of other kinds are not fetched.
        if (id.entityName() != ZubAnswer::entityName()) continue;
        auto answer = std::dynamic_pointer_cast<ZubAnswer>(context->objectWithID(id));
        // A record can be in the store before its answer has come, so only a received one ends the
        // wait. Erasing an id that is not in the set has no effect.
        if (answer && answer->received()) awaitedAnswers_.erase(answer->requestID().value_or(""));
      }
    }
  }
  for (const std::string& text : ZubSpokenAnswers::textsToSpeak(info, *context)) speakString(text);
}

void ZubMainViewController::speakString(const std::string& text) {
  if (!vocalization_) return;
  // The text is dropped, not kept for later: an answer that arrives while the next question is
  // being spoken or processed stays silent.
  if (speechState_ == ZubSpeechStateConnecting || speechState_ == ZubSpeechStateRecording ||
      speechState_ == ZubSpeechStateProcessing) {
    return;
  }
  // Notes what the music is doing before speech takes over, for the restore after the last text.
  persistPlaybackState();
  // The speaking state waits for the client's reports, so it is entered only when the client
  // took the text: a client without its service parameters would never report. The texts handed
  // over are counted, not the playbacks begun: the client begins a queued text only once the one
  // before it has finished, and the state must hold until the last of them has.
  if (!services_.canSpeak || !services_.canSpeak()) return;
  ++speakingCount_;
  // Count and state are set before the text is handed over, so a report made during that call
  // already finds them. With two texts the count goes 2, 1, 0, and the state ends at 0.
  setSpeechState(ZubSpeechStateSpeaking);
  if (services_.speak) services_.speak(text);
}

void ZubMainViewController::cancelSpeaking() {
  // Cleared before the client is told, so that a report caused by the cancelling cannot be taken
  // for the end of a text still wanted.
  speakingCount_ = 0;
  if (services_.cancelSpeech) services_.cancelSpeech();
  if (speechState_ == ZubSpeechStateSpeaking) setSpeechState(ZubSpeechStateIdle);
}

// The texts were counted when handed over (speakString).
void ZubMainViewController::textToSpeechManagerWillBeginSpeaking() {}

void ZubMainViewController::textToSpeechManagerDidFinishSpeakingWithError(
    const std::optional<platform::Error>& /*error*/) {
  // A failed playback counts as finished, just like a successful one. The lower limit absorbs a
  // report that comes after cancelSpeaking has set the count to 0, which would otherwise give -1.
  speakingCount_ = std::max<int64_t>(0, speakingCount_ - 1);
  // If the speaking state was left earlier, for example because a recording has begun, a late
  // report must neither change the new state nor start the music.
  if (speakingCount_ == 0 && speechState_ == ZubSpeechStateSpeaking) {
    setSpeechState(ZubSpeechStateIdle);
    restorePlaybackState();
  }
}

void ZubMainViewController::setVocalization(bool vocalization) {
  // An unchanged value writes no preference and counts no event, so restoring the stored setting
  // at launch is not mistaken for a change whenever the two agree.
  if (vocalization == vocalization_) return;
  vocalization_ = vocalization;
  auto defaults = platform::Preferences::standard();
  defaults->setBool(!vocalization, kVocalizeDisabledKey);
  // A failed save is only logged; the switch keeps its new value for this run.
  if (auto error = defaults->synchronize()) {
    ZUB_LOG_ERROR("%s: %s", kClassName, error->toString().c_str());
  }
  std::shared_ptr<ZORMetricEvent> event;
  auto metrics = ZubMetricsManager::sharedInstance();
  if (metrics) event = metrics->metricEventWithSource(kZubMetricSourceApplication);
  if (vocalization) {
    if (event) event->addCounterWithName("SpeakerOn", 1);
  } else {
    if (event) event->addCounterWithName("SpeakerOff", 1);
    // Switching off also silences the answer being spoken, not only later ones.
    cancelSpeaking();
  }
  if (metrics && event) metrics->recordMetricEvent(*event);
  updateDisplayState();
}

void ZubMainViewController::vocalizeAction() { setVocalization(!vocalization_); }

// ---- Toolbar, voice meter and query field ----

void ZubMainViewController::showMicrophoneView() {
  if (toolbar_) toolbar_->showVoiceMeter();
}

void ZubMainViewController::hideMicrophoneView() {
  if (!toolbar_) return;
  // A web page with its controls on top keeps the field beside the browser box, without hint.
  auto browser = topWebBrowser();
  toolbar_->hideVoiceMeter(browser && !browser->navigationHidden());
}

bool ZubMainViewController::textFieldShouldBeginEditing(ui::TextField& /*field*/) {
  if (conversationViewController_) conversationViewController_->setShouldScrollUnsolicitedBTW(true);
  // This includes the speaking state: there is no session to cancel then, and the state returns to
  // idle while the playback is left running.
  if (speechState_ != ZubSpeechStateIdle) {
    cancelSpeechClient();
    abandonSpokenQuestion();
  }
  // While typing, the field shows its own text in black and the label on top of it is out of the
  // way. textFieldDidEndEditing turns both round again.
  queryTextLabel()->setHidden(true);
  queryTextField()->setTextColor(ui::Color::black());
  return true;
}

void ZubMainViewController::textFieldDidBeginEditing(ui::TextField& /*field*/) {
  // Each round of typing may give the length message once.
  questionCutTold_ = false;
  updateDisplayState();
  // The browser's buttons make way for the field while a question is typed.
  if (topWebBrowser()) hideBrowserControls(true);
}

bool ZubMainViewController::textFieldShouldClear(ui::TextField& /*field*/) {
  queryTextLabel()->setText("");
  return true;
}

void ZubMainViewController::textFieldDidEndEditing(ui::TextField& /*field*/) {
  // Text that was not sent is dropped when editing ends.
  queryTextField()->setText("");
  queryTextLabel()->setText("");
  // Brings back what textFieldDidBeginEditing hid, unless the page shows itself without navigation
  // controls.
  if (auto browser = topWebBrowser(); browser && !browser->navigationHidden()) {
    showBrowserControls(true);
  }
  queryTextLabel()->setHidden(false);
  queryTextField()->setTextColor(ui::Color::white());
  updateDisplayState();
}

bool ZubMainViewController::textFieldShouldReturn(ui::TextField& field) {
  // Copied before anything else, because resigning the field empties it. Sending can also lead
  // there, by changing the screen on the stack.
  std::string text = trimmed(field.text());
  if (!text.empty()) sendQuery(text, ZubQueryTypeText, {});
  // Runs for an empty text too, so Return on a blank field just ends the typing.
  field.resignFirstResponder();
  return true;
}

void ZubMainViewController::textFieldDidReachMaximumLength(ui::TextField& /*field*/) {
  // Sets the flag and tests its former value in one step: the first cut finds false and goes on,
  // later ones find true and stop until typing starts anew.
  if (std::exchange(questionCutTold_, true)) return;
  const std::string text = localized("QUESTION_TOO_LONG");
  // The message line is announced where it is shown.
  if (services_.injectTransientMessage) {
    services_.injectTransientMessage(text, ui::Accessibility::Politeness::Polite);
  } else {
    ui::Accessibility::announce(text);
  }
}

void ZubMainViewController::textFieldCouldNotPaste(ui::TextField& /*field*/,
                                                   const std::string& problem) {
  // Reported every time, unlike the length message, since each failed paste is an action of its
  // own that had no effect.
  if (services_.injectTransientMessage) {
    services_.injectTransientMessage(problem, ui::Accessibility::Politeness::Assertive);
  } else {
    ui::Accessibility::announce(problem, ui::Accessibility::Politeness::Assertive);
  }
}

// ---- Keyboard ----

void ZubMainViewController::keyboardWillShowForShrinker(const platform::UserInfo& info) {
  if (keyboard_) keyboard_->keyboardWillShow(info);
}

void ZubMainViewController::keyboardWillHideForShrinker(const platform::UserInfo& info) {
  if (keyboard_) keyboard_->keyboardWillHide(info);
}
