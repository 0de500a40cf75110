/*
 * Wires the main screen to the application's shared objects and takes the window from the splash
 * picture to that screen. The calls build on each other: the splash goes up, its loading view may
 * be revealed, the main screen is made, and installing it makes it the root controller and removes
 * the splash. Services are mostly closures that look up the application delegate when called.
 * Factories for the browser, help and tutorial are added while the main screen is being made, and
 * they reach it through a weak pointer filled in afterwards.
 */
#include "app/composition/ZubWindowScreens.h"

#include <utility>

#include "app/about/ZubAboutViewController.h"
#include "app/browser/WebBrowserViewController.h"
#include "app/composition/ZubMainToolbarBrowserButtons.h"
#include "app/composition/ZubScreenHosts.h"
#include "app/conversation/ZubConversationViewController.h"
#include "app/delegate/ZubAppDelegate.h"
#include "app/help/ZubHelpViewController.h"
#include "app/main/ZubKFSpeechSession.h"
#include "app/main/ZubLoadingView.h"
#include "app/main/ZubTextField.h"
#include "app/map/ZubMapController.h"
#include "app/service/ZubVordaClient.h"
#include "app/tts/ZubTextToSpeechManager.h"
#include "app/tutorial/ZubTutorialViewController.h"
#include "platform/audio/AudioInputQueue.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/MprisMusicPlayer.h"
#include "ui/Window.h"
#include "ui/web/EngineWebView.h"
#include "ui/web/WebEngineWarmer.h"

namespace {

// Screens taller than this get the tall splash picture.
constexpr double kTallScreen = 480;

}  // namespace

ZubMapController::Services ZubWindowScreens::mapServices() {
  // Starts from what the settings give, then replaces the location and tile sources with lookups
  // made at each call.
  ZubMapController::Services services = ZubMapController::Services::fromSettings();
  services.location = [] {
    // The temporary shared pointer lives until the whole expression ends, so the raw pointer stays
    // valid during the call.
    return ZubMapController::userLocation(ZubAppDelegate::sharedLocationManager().get());
  };
  services.tiles = []() -> std::shared_ptr<ui::MapTileLoader> {
    auto app = ZubAppDelegate::shared();
    return app ? app->mapTileLoader() : nullptr;
  };
  return services;
}

ZubMainViewController::Services ZubWindowScreens::standardServices() {
  // The closures capture nothing and fetch the shared objects when they run, so this table can be
  // built early and does not keep the delegate alive.
  ZubMainViewController::Services services;
  services.client = [] { return ZubAppDelegate::sharedZubClient(); };
  services.speechURL = []() -> std::optional<platform::Url> {
    auto delegate = ZubAppDelegate::shared();
    // Without a delegate there is no speech address, and the caller gets nullopt.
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
  services.injectTransientMessage = [](const std::string& text,
                                       ui::Accessibility::Politeness politeness) {
    ZubClient::injectTransientMessage(text, politeness);
  };
  services.openApplicationURL = [](const std::string& url) {
    if (auto delegate = ZubAppDelegate::shared()) delegate->openURL(url);
  };
  services.makeSpeechSession = [](std::shared_ptr<KFSpeechToTextRequest> request,
                                  const std::string& url, std::shared_ptr<KFVADConfig> config,
                                  std::weak_ptr<KFSpeechClientDelegate> delegate) {
    // The delegate is handed on as a weak pointer, so passing it through here does not extend its
    // life.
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
  // Created right here, once for each call of standardServices(), unlike the closures around it.
  services.musicPlayer = ui::MprisMusicPlayer::create();
  services.hasMicrophone = [] { return platform::AudioInputQueue::hasInput(); };
  // The conversation asks and times out through the question client, deletes the oldest answers
  // through the store manager and opens the map screen of an answer's places.
  services.makeConversation = []() -> std::shared_ptr<ZubConversationScreen> {
    auto conversation = ZubConversationViewController::create(ui::TableViewStyle::Grouped);
    // The client is looked up for each question and each timeout, so the conversation holds no
    // client of its own. Without a client these handlers do nothing.
    conversation->setQuestionSender([](const std::string& question, ZubQueryType type) {
      if (auto client = ZubAppDelegate::sharedZubClient()) client->sendZubQuery(question, {}, type);
    });
    conversation->setQueryTimedOutHandler([](const std::string& requestID) {
      if (auto client = ZubAppDelegate::sharedZubClient()) client->setQueryTimedOut(requestID);
    });
    // The store manager, by contrast, is taken when the conversation is made, so a delegate has to
    // exist by then for one to be set.
    if (auto delegate = ZubAppDelegate::shared()) {
      conversation->setPersistantStoreManager(delegate->persistantStoreManager());
    }
    conversation->setMapMaker([](ZubConversationViewController::MapPlaces places) {
      // Calls mapServices() for each map opened, so the services are built afresh every time.
      return ZubMapController::create(std::move(places), mapServices());
    });
    return conversation;
  };
  return services;
}

ZubWindowScreens::ZubWindowScreens(std::shared_ptr<ui::Window> window,
                                   ZubMainViewController::Services services,
                                   std::optional<ZubConversationTranscript::LineWriter> transcript)
    : window_(std::move(window)),
      services_(std::move(services)),
      transcriptWriter_(std::move(transcript)) {}

void ZubWindowScreens::showSplash() {
  // A second call changes nothing, so the window gets a single splash.
  if (splash_) return;
  ui::Rect bounds = window_->bounds();
  // The comparison is strict: a height of 568 takes the tall picture, while exactly 480 takes the
  // ordinary one.
  splash_ = std::make_shared<ui::ImageView>(
      ui::Image::named(bounds.size.height > kTallScreen ? "Default-568h" : "Default"));
  splash_->setFrame(bounds);
  splash_->setContentMode(ui::ContentMode::ScaleAspectFill);
  splash_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  // Sized from the splash's bounds because it is placed inside the splash. As a subview it also
  // leaves the window when the splash is removed.
  loadingView_ = std::make_shared<ZubLoadingView>(splash_->bounds());
  loadingView_->setHidden(true);
  splash_->insertSubview(loadingView_, 0);
  window_->addSubview(splash_);
}

void ZubWindowScreens::showLoadingView() {
  // Before showSplash() there is no loading view, and the call does nothing.
  if (loadingView_) loadingView_->setHidden(false);
}

std::shared_ptr<ZubMainScreen> ZubWindowScreens::makeMainScreen() {
  // Web links open in the in-app browser, which works the main screen's browser buttons; the
  // help panel and the tutorial hang over the main screen they are made for.
  auto mainScreen = std::make_shared<std::weak_ptr<ZubMainViewController>>();
  // The factories must be in the services before the main screen is created, yet they need that
  // screen. They therefore share a cell holding a weak pointer, empty for now and filled after
  // creation. It is weak so that the screen's own services do not keep the screen alive. A factory
  // the caller supplied is left as it is. Call this once per object, since the stored factories
  // stay tied to their first cell.
  if (!services_.makeWebBrowser) {
    webEngineWarmer_ = ui::WebEngineWarmer::create(window_);
    services_.makeWebBrowser =
        [mainScreen, openApplicationURL = services_.openApplicationURL,
         engine = webEngineWarmer_->engineForPages()]() -> std::shared_ptr<ZubWebBrowserScreen> {
      WebBrowserViewController::Dependencies dependencies;
      dependencies.toolbar = std::make_shared<ZubMainToolbarBrowserButtons>(*mainScreen);
      dependencies.openApplicationURL = openApplicationURL;
      // Each page opened has the next one readied after it.
      dependencies.makeWebView = [engine](const ui::Rect& frame) {
        return std::make_shared<ui::EngineWebView>(frame, engine);
      };
      return WebBrowserViewController::create(std::move(dependencies));
    };
  }
  if (!services_.makeHelpPanel) {
    services_.makeHelpPanel = [mainScreen]() -> std::shared_ptr<ZubHelpPanel> {
      // True both before the cell is filled and after the main screen has gone; either way there
      // is nothing to hang the panel over.
      if (mainScreen->expired()) return nullptr;
      return ZubHelpViewController::create(ZubScreenHosts::helpHostFor(*mainScreen));
    };
  }
  if (!services_.makeTutorial) {
    services_.makeTutorial = [mainScreen](bool whatsNew) -> std::shared_ptr<ui::ViewController> {
      if (mainScreen->expired()) return nullptr;
      return ZubTutorialViewController::tutorialNavigationControllerWithWhatsNew(
          whatsNew, ZubScreenHosts::tutorialHostFor(*mainScreen));
    };
  }
  // The cell is filled straight after creation; until then the help and tutorial factories made
  // above return nullptr.
  main_ = ZubMainViewController::create(services_);
  *mainScreen = main_;
  // Runs only when a line writer was given. The member keeps the transcript alive together with
  // this object.
  if (transcriptWriter_)
    transcript_ = ZubConversationTranscript::create(services_.context, *transcriptWriter_);
  return main_;
}

void ZubWindowScreens::installMainScreen(const std::shared_ptr<ZubMainScreen>& main) {
  // Accepts just the screen that makeMainScreen() made. Another screen, or a call before one was
  // made, leaves the window and splash untouched. The cast brings both pointers to the same base
  // type before their addresses are compared.
  if (!main_ || main.get() != static_cast<ZubMainScreen*>(main_.get())) return;
  // Sized before it appears, so that the pages it lays over itself at launch fit the window.
  main_->view()->setFrame(window_->bounds());
  window_->setRootViewController(main_);
  // The conversation's about button opens the options screen on the inner stack.
  if (auto conversation = main_->conversationViewController()) {
    // There is no warmer when the caller supplied its own browser factory. The handler shares
    // ownership, so the warmer lasts as long as the handler does.
    if (webEngineWarmer_) {
      conversation->setWebPageLikelyHandler([warmer = webEngineWarmer_] { warmer->pageLikely(); });
    }
    // A strong pointer here could close a cycle, as the main screen's own conversation holds the
    // handler.
    std::weak_ptr<ZubMainViewController> weakMain = main_;
    auto makeWebBrowser = services_.makeWebBrowser;
    conversation->setShowAboutHandler([weakMain, makeWebBrowser] {
      auto mainScreen = weakMain.lock();
      // Without a main screen on a navigation stack there is nowhere to push, so the button does
      // nothing.
      if (!mainScreen || !mainScreen->navigationController()) return;
      ZubAboutViewController::Dependencies dependencies;
      dependencies.serviceBase = ZubVordaClient::serviceURL();
      dependencies.makeBrowser =
          [makeWebBrowser](bool hidden) -> std::shared_ptr<ZubWebBrowserScreen> {
        auto browser = makeWebBrowser ? makeWebBrowser() : nullptr;
        // Hiding the navigation is a feature of the built-in browser. A browser from another
        // factory fails the cast and is returned unchanged, and so is a null one.
        if (auto ours = std::dynamic_pointer_cast<WebBrowserViewController>(browser)) {
          ours->setNavigationHidden(hidden);
        }
        return browser;
      };
      // The options screen also gets weak access, so clearing and showing sheets simply stop
      // working once the main screen is gone.
      dependencies.clearConversation = [weakMain] {
        if (auto main = weakMain.lock()) main->clearConversation();
      };
      dependencies.sheetHost = [weakMain]() -> std::shared_ptr<ui::View> {
        auto main = weakMain.lock();
        return main ? main->view() : nullptr;
      };
      mainScreen->navigationController()->pushViewController(
          ZubAboutViewController::create(std::move(dependencies)), true);
    });
  }
  // Removed last, when the main screen is already the root, so the window is not left bare in
  // between. The member stays set, so splashView() still returns the picture and a later
  // showSplash() does nothing.
  if (splash_) splash_->removeFromSuperview();
}
