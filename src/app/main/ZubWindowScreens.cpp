/*
 * Builds the window's first screens and wires the main screen to the browser, help, tutorial and
 * about screens. showSplash() covers the window, makeMainScreen() fills in the factories the
 * caller left empty and creates the screen, and installMainScreen() makes it the window's root,
 * connects the conversation's handlers and takes the splash away. The last step accepts only the
 * screen the second one made, so they must run in that order.
 */
#include "app/main/ZubWindowScreens.h"

#include <utility>

#include "app/about/ZubAboutViewController.h"
#include "app/browser/WebBrowserViewController.h"
#include "app/browser/ZubMainToolbarBrowserButtons.h"
#include "app/conversation/ZubConversationViewController.h"
#include "app/help/ZubHelpViewController.h"
#include "app/main/ZubLoadingView.h"
#include "app/service/ZubVordaClient.h"
#include "app/tutorial/ZubTutorialViewController.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Window.h"
#include "ui/web/WebEngineWarmer.h"

namespace {

// Screens taller than this get the tall splash picture.
constexpr double kTallScreen = 480;

}  // namespace

ZubWindowScreens::ZubWindowScreens(std::shared_ptr<ui::Window> window,
                                   ZubMainViewController::Services services,
                                   std::optional<ZubConversationTranscript::LineWriter> transcript)
    : window_(std::move(window)),
      services_(std::move(services)),
      transcriptWriter_(std::move(transcript)) {}

void ZubWindowScreens::showSplash() {
  // splash_ stays set after the splash has left the window, so it is shown at most once.
  if (splash_) return;
  ui::Rect bounds = window_->bounds();
  splash_ = std::make_shared<ui::ImageView>(
      ui::Image::named(bounds.size.height > kTallScreen ? "Default-568h" : "Default"));
  splash_->setFrame(bounds);
  splash_->setContentMode(ui::ContentMode::ScaleAspectFill);
  splash_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
  loadingView_ = std::make_shared<ZubLoadingView>(splash_->bounds());
  loadingView_->setHidden(true);
  // As a child of the splash, the loading view leaves the window together with it.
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
  // The factories must be in services_ before the main screen exists, yet they need that screen.
  // They share a box that is filled right after creation, and its weak pointer keeps them from
  // owning the screen. A factory supplied by the caller is kept, and for the browser that also
  // means no engine warmer is made.
  if (!services_.makeWebBrowser) {
    webEngineWarmer_ = ui::WebEngineWarmer::create();
    services_.makeWebBrowser = [mainScreen]() -> std::shared_ptr<ZubWebBrowserScreen> {
      WebBrowserViewController::Dependencies dependencies;
      dependencies.toolbar = std::make_shared<ZubMainToolbarBrowserButtons>(*mainScreen);
      return WebBrowserViewController::create(std::move(dependencies));
    };
  }
  if (!services_.makeHelpPanel) {
    services_.makeHelpPanel = [mainScreen]() -> std::shared_ptr<ZubHelpPanel> {
      // The panel needs a living main screen to hang over; once that is gone, null is returned.
      if (mainScreen->expired()) return nullptr;
      return ZubHelpViewController::create(ZubHelpViewController::hostFor(*mainScreen));
    };
  }
  if (!services_.makeTutorial) {
    services_.makeTutorial = [mainScreen](bool whatsNew) -> std::shared_ptr<ui::ViewController> {
      if (mainScreen->expired()) return nullptr;
      return ZubTutorialViewController::tutorialNavigationControllerWithWhatsNew(
          whatsNew, ZubTutorialViewController::hostFor(*mainScreen));
    };
  }
  main_ = ZubMainViewController::create(services_);
  *mainScreen = main_;
  // A transcript is created only when a line writer was given.
  if (transcriptWriter_)
    transcript_ = ZubConversationTranscript::create(services_.context, *transcriptWriter_);
  return main_;
}

void ZubWindowScreens::installMainScreen(const std::shared_ptr<ZubMainScreen>& main) {
  // Both pointers are compared as ZubMainScreen, the type the caller holds. Null, or a screen made
  // elsewhere, is ignored and the splash stays up.
  if (!main_ || main.get() != static_cast<ZubMainScreen*>(main_.get())) return;
  // Sized before it appears, so that the pages it lays over itself at launch fit the window.
  main_->view()->setFrame(window_->bounds());
  window_->setRootViewController(main_);
  // The conversation's about button opens the options screen on the inner stack.
  if (auto conversation = main_->conversationViewController()) {
    // Only the built-in browser factory creates a warmer. The handler shares ownership of the
    // warmer but holds the window weakly, so it does nothing once the window is gone.
    if (webEngineWarmer_) {
      std::weak_ptr<ui::Window> window = window_;
      conversation->setWebPageLikelyHandler([warmer = webEngineWarmer_, window] {
        if (auto shown = window.lock()) warmer->pageLikely(shown->scale());
      });
    }
    // The handler is stored in the main screen's own conversation, where a strong pointer could
    // keep the screen alive for good.
    std::weak_ptr<ZubMainViewController> weakMain = main_;
    // A copy of the factory, so that the handler does not depend on this object's lifetime.
    auto makeWebBrowser = services_.makeWebBrowser;
    conversation->setShowAboutHandler([weakMain, makeWebBrowser] {
      auto mainScreen = weakMain.lock();
      if (!mainScreen || !mainScreen->navigationController()) return;
      ZubAboutViewController::Dependencies dependencies;
      dependencies.serviceBase = ZubVordaClient::serviceURL();
      dependencies.makeBrowser =
          [makeWebBrowser](bool hidden) -> std::shared_ptr<ZubWebBrowserScreen> {
        auto browser = makeWebBrowser ? makeWebBrowser() : nullptr;
        // Only a WebBrowserViewController can have its navigation hidden here; another kind of
        // browser is passed on unchanged, and null stays null.
        if (auto ours = std::dynamic_pointer_cast<WebBrowserViewController>(browser)) {
          ours->setNavigationHidden(hidden);
        }
        return browser;
      };
      dependencies.clearConversation = [weakMain] {
        if (auto main = weakMain.lock()) main->clearConversation();
      };
      // Looked up when a sheet is needed; null once the main screen is gone.
      dependencies.sheetHost = [weakMain]() -> std::shared_ptr<ui::View> {
        auto main = weakMain.lock();
        return main ? main->view() : nullptr;
      };
      mainScreen->navigationController()->pushViewController(
          ZubAboutViewController::create(std::move(dependencies)), true);
    });
  }
  // Removed last, when the main screen is already the root, so the window is not left bare in
  // between.
  if (splash_) splash_->removeFromSuperview();
}
