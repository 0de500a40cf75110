#include "app/main/ZubMainViewController.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "app/ZubClassName.h"
#include "app/browser/ZubWebBrowserScreen.h"
#include "app/conversation/ZubConversationViewController.h"
#include "app/delegate/ZubAppDelegate.h"
#include "app/main/ZubHelpPanel.h"
#include "app/main/ZubKFSpeechSession.h"
#include "app/main/ZubLoadingView.h"
#include "app/main/ZubMainToolbar.h"
#include "app/main/ZubNavigationBar.h"
#include "app/main/ZubReferralFollower.h"
#include "app/main/ZubSpeechSession.h"
#include "app/main/ZubTextField.h"
#include "app/main/ZubVoiceMeterView.h"
#include "app/metrics/ZubMetricsManager.h"
#include "app/models/ZubAnswer.h"
#include "app/tts/ZubTextToSpeechManager.h"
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
#include "speech/KFArrf.h"
#include "speech/KFDevice.h"
#include "speech/KFError.h"
#include "speech/KFSpeechToTextRequest.h"
#include "speech/KFUtterance.h"
#include "speech/KFVADConfig.h"
#include "ui/Accessibility.h"
#include "ui/Application.h"
#include "ui/AudioSession.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/MicrophonePermission.h"
#include "ui/MprisMusicPlayer.h"
#include "ui/MusicPlayer.h"
#include "ui/NavigationItem.h"
#include "ui/Window.h"

namespace {

constexpr const char* kClassName = "ZubMainViewController";
constexpr const char* kVocalizeDisabledKey = "vocalizeDisabled";
constexpr const char* kTutorialShownKey = "ZubTutorialShown";
constexpr const char* kWhatsNewShowAtLaunchKey = "ZubWhatsNewShowAtLaunch";
// The template suffix of answers that are shown but never spoken.
constexpr const char* kNoSpeechSuffix = "-nospeech";

// Voice-activity settings of a spoken question.
constexpr float kLrtThreshold = 1.6f;
constexpr uint64_t kStartpointingThreshold = 22;
constexpr uint64_t kEndpointingThreshold = 60;

std::string trimmed(const std::string& text) {
  return std::string(platform::UnicodeWhitespace::trim(text));
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string localized(const char* key) { return platform::StringTable::localizedString(key); }

// The application's version as the speech service is told it.
std::string appVersion() {
  std::string version = ZubMetricsManager::bundleVersion();
  return version.empty() || version == "Unknown" ? "1.2.x" : version;
}

const std::vector<platform::ObjectID>* objectIDs(const platform::UserInfo& info, const char* key) {
  return info.object<const std::vector<platform::ObjectID>>(key).get();
}

}  // namespace

// ---- Services ----

ZubMainViewController::Services ZubMainViewController::Services::standard() {
  Services services;
  services.client = [] { return ZubAppDelegate::sharedZubClient(); };
  services.speechURL = []() -> std::optional<platform::Url> {
    auto delegate = ZubAppDelegate::shared();
    return delegate ? delegate->signedASRURL() : std::nullopt;
  };
  services.location = []() -> std::optional<ZubLocationManager::Location> {
    auto manager = ZubAppDelegate::sharedLocationManager();
    return manager ? manager->location() : std::nullopt;
  };
  services.context = [] { return ZubAppDelegate::sharedManagedObjectContext(); };
  services.resetStore = [] {
    if (auto delegate = ZubAppDelegate::shared()) delegate->resetStore();
  };
  services.injectTransientMessage = [](const std::string& text) {
    ZubClient::injectTransientMessage(text);
  };
  services.openApplicationURL = [](const std::string& url) {
    if (auto delegate = ZubAppDelegate::shared()) delegate->openURL(url);
  };
  services.makeSpeechSession = [](std::shared_ptr<KFSpeechToTextRequest> request,
                                  const std::string& url, std::shared_ptr<KFVADConfig> config,
                                  std::weak_ptr<KFSpeechClientDelegate> delegate) {
    return std::shared_ptr<ZubSpeechSession>(ZubKFSpeechSession::create(
        std::move(request), url, std::move(config), std::move(delegate)));
  };
  services.canSpeak = [] { return ZubTextToSpeechManager::sharedInstance()->canSpeak(); };
  services.speak = [](const std::string& text) {
    ZubTextToSpeechManager::sharedInstance()->speakString(text);
  };
  services.cancelSpeech = [] { ZubTextToSpeechManager::sharedInstance()->cancelSpeech(); };
  services.setSpeechDelegate = [](std::weak_ptr<ZubTextToSpeechManagerDelegate> delegate) {
    ZubTextToSpeechManager::sharedInstance()->setDelegate(std::move(delegate));
  };
  services.musicPlayer = ui::MprisMusicPlayer::create();
  return services;
}

// ---- Life ----

std::shared_ptr<ZubMainViewController> ZubMainViewController::create(Services services) {
  auto screen = std::make_shared<ZubMainViewController>(Private{}, std::move(services));
  ZubURLHandler::setShared(screen);
  return screen;
}

ZubMainViewController::ZubMainViewController(Private, Services services)
    : services_(std::move(services)) {}

ZubMainViewController::~ZubMainViewController() {
  if (referralFollower_) referralFollower_->cancel();
  if (audioSessionTimer_) audioSessionTimer_->invalidate();
  if (audioSessionStart_) audioSessionStart_->cancel();
  if (meterRefresh_) meterRefresh_->cancel();
  auto& center = platform::NotificationCenter::defaultCenter();
  if (storeToken_ != 0) center.removeObserver(storeToken_);
  if (screenReaderToken_ != 0) center.removeObserver(screenReaderToken_);
  for (platform::ObserverToken token : keyboardTokens_) center.removeObserver(token);
}

std::weak_ptr<ZubMainViewController> ZubMainViewController::weakSelf() {
  return std::static_pointer_cast<ZubMainViewController>(shared_from_this());
}

void ZubMainViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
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
  double height = bar->sizeThatFits(bounds.size).height;
  ui::Rect stack(0, 0, bounds.size.width, bounds.size.height - height);
  bar->setFrame(ui::Rect(0, bounds.size.height - height, bounds.size.width, height));
  containerView_->addSubview(bar);

  conversationViewController_ = ZubConversationViewController::create(ui::TableViewStyle::Grouped);
  conversationViewController_->setManagedObjectContext(services_.context ? services_.context()
                                                                         : nullptr);
  navigationController_ = std::make_shared<ui::NavigationController>(
      ui::NavigationController::navigationBarClass<ZubNavigationBar>());
  navigationController_->setDelegate(weakSelf());
  addChildViewController(navigationController_);
  navigationController_->setViewControllers({conversationViewController_}, false);
  const std::shared_ptr<ui::View>& stackView = navigationController_->view();
  stackView->setFrame(stack);
  stackView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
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
  conversationViewController_->setVocalizeButton(vocalizeButton_);
  setVocalization(!platform::Preferences::standard()->boolForKey(kVocalizeDisabledKey));
}

const std::shared_ptr<ui::View>& ZubMainViewController::toolbar() {
  if (!toolbar_) {
    toolbar_ = std::make_unique<ZubMainToolbar>();
    std::weak_ptr<ZubMainViewController> weak = weakSelf();
    toolbar_->recordButton()->addTarget(
        [weak](ui::Control&, const ui::Event*) {
          if (auto self = weak.lock()) self->recordAction();
        },
        ui::ControlEventTouchUpInside);
    toolbar_->queryTextField()->setDelegate(weak);
    auto wire = [weak](const std::shared_ptr<ui::Button>& button,
                       void (ZubMainViewController::*action)()) {
      button->addTarget(
          [weak, action](ui::Control&, const ui::Event*) {
            if (auto self = weak.lock()) ((*self).*action)();
          },
          ui::ControlEventTouchUpInside);
    };
    wire(toolbar_->backButton(), &ZubMainViewController::goBack);
    wire(toolbar_->forwardButton(), &ZubMainViewController::goForward);
    wire(toolbar_->refreshButton(), &ZubMainViewController::refresh);
    wire(toolbar_->stopButton(), &ZubMainViewController::stopLoading);
  }
  return toolbar_->view();
}

const std::shared_ptr<ui::Button>& ZubMainViewController::recordButton() const {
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
  observeKeyboard();
  showLaunchPages();
  ui::ViewController::viewWillAppear(animated);
}

void ZubMainViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  if (ui::Window* window = view()->window(); window && toolbar_) {
    window->setDefaultTextResponder(queryTextField());
  }
}

void ZubMainViewController::viewDidDisappear(bool animated) {
  stopObservingKeyboard();
  ui::ViewController::viewDidDisappear(animated);
}

void ZubMainViewController::showLaunchPages() {
  if (!services_.makeTutorial || launchPages_) return;
  auto defaults = platform::Preferences::standard();
  std::shared_ptr<ui::ViewController> pages;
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
  speechState_ = state;
  if (toolbar_) microphoneView()->setProcessing(state == ZubSpeechStateProcessing);
  updateDisplayState();
}

void ZubMainViewController::updateDisplayState() {
  if (toolbar_) {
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
    if (navigationController_) navigationController_->popToRootViewControllerAnimated(false);
    clearConversation();
    return false;
  }
  if (navigationController_) navigationController_->popToRootViewControllerAnimated(true);
  auto client = questionClient();
  if (!client) return false;
  client->sendZubQuery(question, interpretations, type);
  return true;
}

std::shared_ptr<ZubClient> ZubMainViewController::questionClient() const {
  return services_.client ? services_.client() : nullptr;
}

void ZubMainViewController::clearConversation() {
  if (services_.resetStore) services_.resetStore();
  if (conversationViewController_) conversationViewController_->clearConversation();
}

void ZubMainViewController::clearQueryString() {
  if (!toolbar_) return;
  queryTextField()->setText("");
  queryTextLabel()->setText("");
}

// ---- Links, the browser buttons and the inner stack ----

void ZubMainViewController::handleURL(const std::optional<platform::Url>& url) {
  if (!url) return;
  const std::string& scheme = url->scheme();
  if (scheme == "tel" || scheme == "itms") {
    ui::Application::shared().openURL(url->absoluteString());
    return;
  }
  if (scheme == "zub") {
    if (services_.openApplicationURL) services_.openApplicationURL(url->absoluteString());
    return;
  }
  std::vector<std::string> components = url->pathComponents();
  if (url->host() == ZubReferralFollower::referralHost() && components.size() > 1 &&
      components[1] == "ct") {
    openReferralURL(*url);
    return;
  }
  if (scheme == "http" || scheme == "https") openURLInBrandedBrowser(url->absoluteString());
}

void ZubMainViewController::openReferralURL(const platform::Url& url) {
  if (referralFollower_ && referralFollower_->isFollowing()) return;
  if (!referralFollower_) {
    referralFollower_ = services_.makeReferralFollower ? services_.makeReferralFollower() : nullptr;
    if (!referralFollower_) referralFollower_ = ZubReferralFollower::create();
  }
  removeLoadingView();
  iTunesURL_.reset();
  const std::shared_ptr<ui::View>& main = view();
  loadingView_ = std::make_shared<ZubLoadingView>(main->bounds());
  main->addSubview(loadingView_);
  bool started = referralFollower_->follow(
      url, platform::weakCallback(weakSelf(), [](ZubMainViewController& self,
                                                 platform::Result<platform::Url> destination) {
        self.referralEnded(destination);
      }));
  if (!started) removeLoadingView();
}

void ZubMainViewController::referralEnded(const platform::Result<platform::Url>& destination) {
  if (destination.ok()) {
    iTunesURL_ = *destination;
    std::string scheme = destination->scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme == "http" || scheme == "https") {
      ui::Application::shared().openURL(destination->absoluteString());
    } else {
      // A redirect went on to another kind of link by itself: the user decides.
      linkOpener_.open(*destination, /*tapped=*/false);
    }
  } else {
    ZUB_LOG_INFO("%s: tracked link not followed: %s", kClassName,
                 destination.error().toString().c_str());
  }
  removeLoadingView();
}

void ZubMainViewController::removeLoadingView() {
  if (loadingView_) loadingView_->removeFromSuperview();
  loadingView_.reset();
}

bool ZubMainViewController::openURLInBrandedBrowser(const std::string& text) {
  platform::Result<platform::Url> url = platform::Url::parse(text);
  if (!url.ok() || !url->isAbsolute()) return false;
  if (!services_.makeWebBrowser) return ui::Application::shared().openURL(url->absoluteString());
  auto browser = services_.makeWebBrowser();
  if (!browser || !navigationController_) return false;
  navigationController_->pushViewController(browser, true);
  browser->loadUrl(*url);
  return true;
}

std::shared_ptr<ZubWebBrowserScreen> ZubMainViewController::topWebBrowser() const {
  if (!navigationController_) return nullptr;
  return std::dynamic_pointer_cast<ZubWebBrowserScreen>(navigationController_->topViewController());
}

void ZubMainViewController::goBack() {
  if (auto browser = topWebBrowser()) browser->goBack();
}
void ZubMainViewController::goForward() {
  if (auto browser = topWebBrowser()) browser->goForward();
}
void ZubMainViewController::refresh() {
  if (auto browser = topWebBrowser()) browser->refresh();
}
void ZubMainViewController::stopLoading() {
  if (auto browser = topWebBrowser()) browser->stopLoading();
}

// The box counts as shown from the start of its fade in to the start of its fade out, so that a
// box shown again while it fades out is not hidden when that fade ends.
bool ZubMainViewController::browserControlsShown() const {
  return toolbar_ && !browserBox()->isHidden() && browserBox()->alpha() > 0;
}

void ZubMainViewController::hideBrowserControls(bool animated) {
  if (!browserControlsShown()) return;
  std::weak_ptr<ZubMainViewController> weak = weakSelf();
  ui::View::animateWithDuration(
      animated ? kToolbarAnimation : 0, 0, ui::AnimationOptionNone,
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->moveQueryField(ZubMainToolbar::kFieldX, ZubMainToolbar::kFieldWidth);
        self->browserBox()->setAlpha(0);
      },
      [weak](bool) {
        auto self = weak.lock();
        // The box was shown again before this fade ended: it stays.
        if (!self || self->browserBox()->alpha() > 0) return;
        self->browserBox()->setHidden(true);
        self->queryTextField()->setPlaceholder(localized("QUERY_HINT"));
      });
}

void ZubMainViewController::showBrowserControls(bool animated) {
  if (!toolbar_ || browserControlsShown()) return;
  queryTextField()->setPlaceholder("");
  browserBox()->setHidden(false);
  std::weak_ptr<ZubMainViewController> weak = weakSelf();
  ui::View::animateWithDuration(animated ? kToolbarAnimation : 0, 0, ui::AnimationOptionNone,
                                [weak] {
                                  auto self = weak.lock();
                                  if (!self) return;
                                  self->moveQueryField(ZubMainToolbar::kFieldXBesideBrowser,
                                                       ZubMainToolbar::kFieldWidthBesideBrowser);
                                  self->browserBox()->setAlpha(1);
                                });
}

void ZubMainViewController::willShowViewController(
    ui::NavigationController& navigation, const std::shared_ptr<ui::ViewController>& controller,
    bool animated) {
  // The stack has already told `controller` that it will appear.
  const auto& stack = navigation.viewControllers();
  auto metrics = ZubMetricsManager::sharedInstance();
  if (metrics && controller && !stack.empty() && stack.back() == controller) {
    if (stack.size() >= 2) metrics->pauseTimingViewController(stack[stack.size() - 2].get());
    metrics->startTimingViewController(controller.get(), ZubClassNameOf(*controller));
    for (size_t i = stack.size(); i < previousNavStack_.size(); ++i) {
      metrics->stopTimingViewController(previousNavStack_[i].get());
    }
  }
  bool wasBrowser = !previousNavStack_.empty() &&
                    std::dynamic_pointer_cast<ZubWebBrowserScreen>(previousNavStack_.back());
  if (wasBrowser) {
    hideBrowserControls(animated);
  } else if (auto browser = std::dynamic_pointer_cast<ZubWebBrowserScreen>(controller);
             browser && !browser->navigationHidden()) {
    showBrowserControls(animated);
  }
  if (toolbar_) queryTextField()->resignFirstResponder();
  if (auto bar = std::dynamic_pointer_cast<ZubNavigationBar>(navigation.navigationBar())) {
    bar->setIsConversationBar(controller && controller == conversationViewController_, animated);
  }
  previousNavStack_ = stack;
}

// ---- The help panel ----

void ZubMainViewController::showHelp(bool show) {
  cancelSpeechClient();
  abandonSpokenQuestion();
  auto panel = services_.makeHelpPanel ? services_.makeHelpPanel() : nullptr;
  if (!panel) return;
  if (helpViewController_ && helpViewController_->parentViewController().get() == this) {
    if (helpViewController_->isViewLoaded()) helpViewController_->view()->removeFromSuperview();
    helpViewController_->removeFromParentViewController();
  }
  helpViewController_ = panel;
  addChildViewController(panel);
  view()->addSubview(panel->view());
  if (show) panel->show();
}

std::shared_ptr<ui::ViewController> ZubMainViewController::helpViewController() {
  return helpViewController_;
}

// ---- The record button and a spoken question ----

void ZubMainViewController::recordAction() {
  if (conversationViewController_) conversationViewController_->setShouldScrollUnsolicitedBTW(true);
  // The answer comes on another thread.
  ui::MicrophonePermission::requestAccess([weak = weakSelf()](bool granted) {
    platform::RunLoop::main().post([weak, granted] {
      auto self = weak.lock();
      if (!self) return;
      if (granted) {
        self->realRecordAction();
      } else if (self->services_.injectTransientMessage) {
        self->services_.injectTransientMessage(localized("MIC_PERMISSION_EXPLANATION"));
      }
    });
  });
}

void ZubMainViewController::realRecordAction() {
  if (speechState_ == ZubSpeechStateSpeaking) cancelSpeaking();
  switch (speechState_) {
    case ZubSpeechStateRecording:
      if (auto session = speechClient_) session->stopListening();
      break;
    case ZubSpeechStateConnecting:
      cancelSpeechClient();
      abandonSpokenQuestion();
      break;
    case ZubSpeechStateIdle:
      startSpokenQuestion();
      break;
    default:
      break;
  }
}

void ZubMainViewController::startSpokenQuestion() {
  if (toolbar_) queryTextField()->resignFirstResponder();
  std::optional<platform::Url> url = services_.speechURL ? services_.speechURL() : std::nullopt;
  if (!url) {
    if (services_.injectTransientMessage) services_.injectTransientMessage(localized("NO_ASR_URL"));
    return;
  }
  if (auto client = questionClient()) client->startZubQuery();
  // Both queued steps belong to this question only: once it is abandoned (help opened, the
  // keyboard shown, a second tap) they do nothing, even when another question has started since.
  uint64_t question = ++spokenQuestion_;
  auto& loop = platform::RunLoop::main();
  loop.post(platform::weakCall(weakSelf(), [question](ZubMainViewController& self) {
    if (self.isConnecting(question)) self.showMicrophoneView();
  }));
  setSpeechState(ZubSpeechStateConnecting);
  preparePlaybackForRecognition();
  loop.post(platform::weakCall(weakSelf(), [question, url = *url](ZubMainViewController& self) {
    if (self.isConnecting(question)) self.startSpeechClient(url);
  }));
}

bool ZubMainViewController::isConnecting(uint64_t question) const {
  return speechState_ == ZubSpeechStateConnecting && spokenQuestion_ == question;
}

void ZubMainViewController::startSpeechClient(const platform::Url& url) {
  auto client = questionClient();
  std::string requestId = client ? client->nextRequestID() : std::string();
  std::optional<KFDevice::Location> where;
  if (auto location = services_.location ? services_.location() : std::nullopt) {
    where = KFDevice::Location{location->latitude, location->longitude};
  }
  auto config = KFVADConfig::initWithLrtThreshold(kLrtThreshold, kStartpointingThreshold,
                                                  kEndpointingThreshold);
  auto request = KFSpeechToTextRequest::create(requestId, url.absoluteString());
  std::shared_ptr<ZubSpeechSession> session;
  if (request) {
    request->setDevice(KFDevice::create(ZubClient::installIdentifier(), where));
    request->setResultFormat(KFSpeechToTextResultFormat(0));
    request->setDelegate(weakSelf());
    request->setMetadata({{"appVersion", appVersion()}, {"isLiveTraffic", true}});
    speechRequest_ = request;
    if (services_.makeSpeechSession) {
      session = services_.makeSpeechSession(request, url.absoluteString(), config, weakSelf());
    }
  }
  if (!session) {
    ZUB_LOG_ERROR("%s: the speech client cannot be made", kClassName);
    abandonSpokenQuestion();
    return;
  }
  speechClient_ = session;
  // The event is open before the client starts, so that an error the client reports at once is
  // counted against this question rather than lost.
  ASRMetricsStartWithType(ZubSpeechQuestionMetrics::kSource);
  session->startListening();
}

void ZubMainViewController::cancelSpeechClient() {
  if (auto session = speechClient_) session->cancel();
}

void ZubMainViewController::didStartRecording() {
  ASRMetricsRecording();
  setSpeechState(ZubSpeechStateRecording);
  if (toolbar_) toolbar_->setRecordButtonActiveImage("bar-mic-on");
  cancelMeterRefresh();
  meterRefresh_ = platform::RunLoop::main().postAfter(
      kMeterInterval, platform::weakCall(weakSelf(), &ZubMainViewController::updateVUMeter));
}

void ZubMainViewController::updateVUMeter() {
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
  metrics_.manuallyEndpointed();
  stoppedRecording();
}

void ZubMainViewController::stoppedRecording() {
  ASRMetricsProcessing();
  cancelMeterRefresh();
  if (toolbar_) toolbar_->setRecordButtonActiveImage("bar-mic-pending");
  setSpeechState(ZubSpeechStateProcessing);
  restorePlaybackState();
}

void ZubMainViewController::onMaxSpeechTimeout() {
  if (auto session = speechClient_) session->stopListening();
}

void ZubMainViewController::onNoSpeechTimeout() {
  cancelSpeechClient();
  if (services_.injectTransientMessage)
    services_.injectTransientMessage(localized("ASR_NO_RESULTS"));
  abandonSpokenQuestion();
}

void ZubMainViewController::didHaveError(const platform::Error& error) {
  endSpokenQuestion(error.code);
  // A missing or vanished microphone is told to the user, as a refused one is; other errors of
  // the speech library end the question silently.
  std::optional<int32_t> audio = KFError::audioStatus(error);
  const char* message = nullptr;
  if (audio == platform::kAudioStatusNoDevice) message = "NO_MICROPHONE";
  if (audio == platform::kAudioStatusDeviceLost) message = "MICROPHONE_LOST";
  if (message != nullptr && services_.injectTransientMessage) {
    services_.injectTransientMessage(localized(message));
  }
}

void ZubMainViewController::abandonSpokenQuestion() { endSpokenQuestion(std::nullopt); }

void ZubMainViewController::endSpokenQuestion(std::optional<int64_t> errorCode) {
  ASRMetricsEndWithCode(errorCode.value_or(0));
  if (errorCode) {
    ZUB_LOG_ERROR("%s: speech error %lld", kClassName, static_cast<long long>(*errorCode));
    logASRErrorCode(*errorCode);
  }
  hideMicrophoneView();
  cancelMeterRefresh();
  setSpeechState(ZubSpeechStateIdle);
  speechClient_.reset();
}

void ZubMainViewController::didFinishWithTextResult(std::shared_ptr<KFSpeechToTextResult> result) {
  ASRMetricsEndWithCode(200);
  hideMicrophoneView();
  setSpeechState(ZubSpeechStateIdle);
  cancelMeterRefresh();
  if (toolbar_) queryTextField()->resignFirstResponder();
  std::optional<std::string> question;
  ZubClient::Interpretations interpretations;
  if (speechRequest_ && speechRequest_->resultFormat().type() == 0) {
    auto arrf = std::dynamic_pointer_cast<KFArrf>(result);
    if (arrf && !arrf->utterances().empty() && arrf->utterances().front()) {
      interpretations = arrf->utterances().front()->interpretations();
      for (const auto& interpretation : interpretations) {
        if (interpretation && !interpretation->value().empty()) {
          question = interpretation->value();
          break;
        }
      }
    }
  }
  if (question) {
    sendQuery(*question, ZubQueryTypeSpeech, interpretations);
  } else if (services_.injectTransientMessage) {
    services_.injectTransientMessage(localized("ASR_NO_RESULTS"));
  }
  speechClient_.reset();
}

void ZubMainViewController::dismissTextfield() {
  if (toolbar_) queryTextField()->resignFirstResponder();
  hideMicrophoneView();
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
  platform::RunLoop::main().post(platform::weakCall(weakSelf(), [](ZubMainViewController& self) {
    self.persistPlaybackState();
    auto& session = ui::AudioSession::shared();
    (void)session.setCategory(ui::AudioSession::kCategoryPlayback);
    (void)session.setProperty(ui::AudioSession::kPropertyOverrideCategoryMixWithOthers, 1);
    self.audioSessionStart_ = platform::RunLoop::main().postAfter(
        kAudioSessionInterval, platform::weakCall(self.weakSelf(), [](ZubMainViewController& me) {
          me.restorePlaybackState();
          me.audioSessionTimer_ = platform::RunLoop::main().scheduleTimer(
              kAudioSessionInterval, true,
              [weak = me.weakSelf()](platform::Timer&) {
                if (auto self = weak.lock()) self->makeAudioActive();
              },
              kAudioSessionTolerance);
        }));
    self.storeToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        ZubStoreUpdatedNotification, nullptr,
        [weak = self.weakSelf()](const platform::Notification& notification) {
          platform::RunLoop::main().post([weak, info = notification.userInfo] {
            if (auto self = weak.lock()) self->mergeBackgroundChangesFromNotification(info);
          });
        });
  }));
}

void ZubMainViewController::makeAudioActive() {
  auto& session = ui::AudioSession::shared();
  auto mix = session.property(ui::AudioSession::kPropertyOverrideCategoryMixWithOthers);
  if (mix.ok() && *mix == 0) {
    (void)session.setProperty(ui::AudioSession::kPropertyOverrideCategoryMixWithOthers, 1);
  }
  (void)session.setActive(true);
}

void ZubMainViewController::persistPlaybackState() {
  const auto& music = services_.musicPlayer;
  isAudioPlaying_ = music && music->playbackState() == ui::MusicPlayer::PlaybackState::Playing;
}

void ZubMainViewController::preparePlaybackForRecognition() {
  persistPlaybackState();
  if (isAudioPlaying_ && services_.musicPlayer) services_.musicPlayer->pause();
}

void ZubMainViewController::restorePlaybackState() {
  auto& session = ui::AudioSession::shared();
  (void)session.setCategory(ui::AudioSession::kCategoryPlayback);
  (void)session.setProperty(ui::AudioSession::kPropertyOverrideCategoryMixWithOthers, 1);
  if (isAudioPlaying_) {
    isAudioPlaying_ = false;
    if (services_.musicPlayer) services_.musicPlayer->play();
  }
}

void ZubMainViewController::mergeBackgroundChangesFromNotification(const platform::UserInfo& info) {
  if (const auto* inserted = objectIDs(info, "inserted")) {
    for (const platform::ObjectID& id : *inserted) {
      if (id.entityName() == "ByTheWay") return;
    }
  }
  const auto* updated = objectIDs(info, "updated");
  if (!updated || updated->empty()) return;
  auto context = services_.context ? services_.context() : nullptr;
  if (!context) return;
  for (const platform::ObjectID& id : *updated) {
    if (id.entityName() != "Answer") continue;
    auto answer = std::dynamic_pointer_cast<ZubAnswer>(context->objectWithID(id));
    if (!answer || answer->isUnavailable()) continue;
    std::string spoken = answer->spokenAnswer().value_or("");
    if (spoken.empty() || ui::Accessibility::isScreenReaderRunning()) continue;
    if (endsWith(answer->template_().value_or(""), kNoSpeechSuffix)) continue;
    speakString(spoken);
  }
}

void ZubMainViewController::speakString(const std::string& text) {
  if (!vocalization_) return;
  if (speechState_ == ZubSpeechStateConnecting || speechState_ == ZubSpeechStateRecording ||
      speechState_ == ZubSpeechStateProcessing) {
    return;
  }
  persistPlaybackState();
  // The speaking state waits for a playback report, so it is entered only when the client took
  // the text: a client without its service parameters would never report.
  if (!services_.canSpeak || !services_.canSpeak()) return;
  if (services_.speak) services_.speak(text);
  setSpeechState(ZubSpeechStateSpeaking);
}

void ZubMainViewController::cancelSpeaking() {
  speakingCount_ = 0;
  if (services_.cancelSpeech) services_.cancelSpeech();
  if (speechState_ == ZubSpeechStateSpeaking) setSpeechState(ZubSpeechStateIdle);
}

void ZubMainViewController::textToSpeechManagerWillBeginSpeaking() { ++speakingCount_; }

void ZubMainViewController::textToSpeechManagerDidFinishSpeakingWithError(
    const std::optional<platform::Error>& /*error*/) {
  speakingCount_ = std::max<int64_t>(0, speakingCount_ - 1);
  if (speakingCount_ == 0 && speechState_ == ZubSpeechStateSpeaking) {
    setSpeechState(ZubSpeechStateIdle);
    restorePlaybackState();
  }
}

void ZubMainViewController::setVocalization(bool vocalization) {
  if (vocalization == vocalization_) return;
  vocalization_ = vocalization;
  auto defaults = platform::Preferences::standard();
  defaults->setBool(!vocalization, kVocalizeDisabledKey);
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
    cancelSpeaking();
  }
  if (metrics && event) metrics->recordMetricEvent(*event);
  updateDisplayState();
}

void ZubMainViewController::vocalizeAction() { setVocalization(!vocalization_); }

// ---- Toolbar, voice meter and query field ----

void ZubMainViewController::moveQueryField(double x, double width) {
  ui::Rect frame = queryTextField()->frame();
  queryTextField()->setFrame(ui::Rect(x, frame.origin.y, width, frame.size.height));
}

void ZubMainViewController::showMicrophoneView() {
  if (!toolbar_) return;
  toolbar_->setRecordButtonActiveImage("bar-mic-pending");
  queryTextField()->setPlaceholder("");
  microphoneView()->setHidden(false);
  std::weak_ptr<ZubMainViewController> weak = weakSelf();
  ui::View::animateWithDuration(kToolbarAnimation, 0, ui::AnimationOptionNone, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->moveQueryField(ZubMainToolbar::kFieldXBesideMeter,
                         ZubMainToolbar::kFieldWidthBesideMeter);
    self->microphoneView()->setAlpha(1);
  });
}

void ZubMainViewController::hideMicrophoneView() {
  if (!toolbar_) return;
  toolbar_->setRecordButtonActiveImage("bar-mic-pending");
  // A web page with its controls on top keeps the field beside the browser box, without hint.
  auto browser = topWebBrowser();
  const bool besideBrowser = browser && !browser->navigationHidden();
  std::weak_ptr<ZubMainViewController> weak = weakSelf();
  ui::View::animateWithDuration(
      kToolbarAnimation, 0, ui::AnimationOptionNone,
      [weak, besideBrowser] {
        auto self = weak.lock();
        if (!self) return;
        self->microphoneView()->setAlpha(0);
        if (!besideBrowser) {
          self->moveQueryField(ZubMainToolbar::kFieldX, ZubMainToolbar::kFieldWidth);
        }
      },
      [weak, besideBrowser](bool finished) {
        auto self = weak.lock();
        if (!self) return;
        if (finished) self->microphoneView()->setHidden(true);
        if (!besideBrowser) self->queryTextField()->setPlaceholder(localized("QUERY_HINT"));
      });
}

bool ZubMainViewController::textFieldShouldBeginEditing(ui::TextField& /*field*/) {
  if (conversationViewController_) conversationViewController_->setShouldScrollUnsolicitedBTW(true);
  if (speechState_ != ZubSpeechStateIdle) {
    cancelSpeechClient();
    abandonSpokenQuestion();
  }
  queryTextLabel()->setHidden(true);
  queryTextField()->setTextColor(ui::Color::black());
  return true;
}

void ZubMainViewController::textFieldDidBeginEditing(ui::TextField& /*field*/) {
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
  if (auto browser = topWebBrowser(); browser && !browser->navigationHidden()) {
    showBrowserControls(true);
  }
  queryTextLabel()->setHidden(false);
  queryTextField()->setTextColor(ui::Color::white());
  updateDisplayState();
}

bool ZubMainViewController::textFieldShouldReturn(ui::TextField& field) {
  std::string text = trimmed(field.text());
  if (!text.empty()) sendQuery(text, ZubQueryTypeText, {});
  field.resignFirstResponder();
  return true;
}

// ---- Keyboard ----

void ZubMainViewController::observeKeyboard() {
  if (!keyboardTokens_.empty()) return;
  auto& center = platform::NotificationCenter::defaultCenter();
  std::weak_ptr<ZubMainViewController> weak = weakSelf();
  keyboardTokens_.push_back(center.addObserver(ui::Keyboard::kWillShowNotification, nullptr,
                                               [weak](const platform::Notification& note) {
                                                 if (auto self = weak.lock())
                                                   self->keyboardWillShowForShrinker(note.userInfo);
                                               }));
  keyboardTokens_.push_back(center.addObserver(ui::Keyboard::kWillHideNotification, nullptr,
                                               [weak](const platform::Notification& note) {
                                                 if (auto self = weak.lock())
                                                   self->keyboardWillHideForShrinker(note.userInfo);
                                               }));
}

void ZubMainViewController::stopObservingKeyboard() {
  auto& center = platform::NotificationCenter::defaultCenter();
  for (platform::ObserverToken token : keyboardTokens_) center.removeObserver(token);
  keyboardTokens_.clear();
}

namespace {

// Moves `view` to `frame` with the keyboard's own slide.
void animateWithKeyboard(const platform::UserInfo& info, ui::View& view, const ui::Rect& frame) {
  ui::View::beginAnimations();
  ui::View::setAnimationDuration(ui::Keyboard::animationDuration(info).value_or(0));
  ui::View::setAnimationCurve(static_cast<ui::AnimationCurve>(
      std::clamp(ui::Keyboard::animationCurve(info).value_or(0), 0, 3)));
  ui::View::setAnimationBeginsFromCurrentState(true);
  view.setFrame(frame);
  ui::View::commitAnimations();
}

}  // namespace

void ZubMainViewController::keyboardWillShowForShrinker(const platform::UserInfo& info) {
  if (!toolbar_ || !queryTextField()->isFirstResponder() || !containerView_) return;
  std::optional<ui::Rect> end = ui::Keyboard::endFrame(info);
  auto superview = containerView_->superview();
  if (!end || !superview) return;
  double keyboardTop = superview->convertPointFromWindow(end->origin).y;
  ui::Rect s = superview->bounds();
  animateWithKeyboard(
      info, *containerView_,
      ui::Rect(s.origin.x, s.origin.y, s.size.width, std::max(0.0, keyboardTop - s.origin.y)));
  cancelSpeechClient();
  abandonSpokenQuestion();
  if (auto client = questionClient()) client->startZubQuery();
}

void ZubMainViewController::keyboardWillHideForShrinker(const platform::UserInfo& info) {
  if (!toolbar_ || !queryTextField()->isFirstResponder() || !containerView_) return;
  auto superview = containerView_->superview();
  if (!superview) return;
  animateWithKeyboard(info, *containerView_, superview->bounds());
}
