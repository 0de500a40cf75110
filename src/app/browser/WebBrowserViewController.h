#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/browser/WebBrowserToolbar.h"
#include "app/interfaces/ZubWebBrowserScreen.h"
#include "platform/Error.h"
#include "platform/Url.h"
#include "ui/ExternalLinkOpener.h"
#include "ui/ImageView.h"
#include "ui/web/WebView.h"

class ZubLoadingView;

// The in-app web browser: one web view filling the screen, the loading overlay over the first
// load, the page faded in on every appearance, and an error page (a mascot above a message
// bubble) over a failed load until the next load starts. Only http, https and about pages load
// inside it. A link of any other scheme leaves the page as it is and is routed as the main
// screen routes links: "zub" to the application, the rest to the desktop when its allow-list
// takes it, else the user is told that it cannot be opened (ui::ExternalLinkOpener); one that
// came without the user's tap (a redirect, a page's script) opens only once the user agrees.
// While on top it works the main screen's back, forward, stop and reload buttons
// (WebBrowserToolbar). The web view's delegate is cleared when the browser goes: no load reaches
// it afterwards. Main loop only.
//
//   auto browser = WebBrowserViewController::create({.toolbar = buttons});
//   navigation->pushViewController(browser, true);
//   browser->loadUrl(url);
class WebBrowserViewController : public ZubWebBrowserScreen, public ui::WebViewDelegate {
 public:
  static constexpr double kFadeDuration = 0.2;

  struct Dependencies {
    // Makes the page view; empty: the web engine's (ui::EngineWebView).
    std::function<std::shared_ptr<ui::WebView>(const ui::Rect&)> makeWebView;
    // The main screen's browser buttons; null: none to work.
    std::shared_ptr<WebBrowserToolbar> toolbar;
    // The desktop's opener; empty: ui::Application's (it opens only the schemes it allows, and
    // tells once, on the main loop, whether the desktop opened the link).
    std::function<bool(const std::string&)> canOpenURL;
    std::function<bool(const std::string&, ui::UrlOpener::Outcome)> openURL;
    // A "zub" link handed to the application; empty: such links go nowhere.
    std::function<void(const std::string&)> openApplicationURL;
  };

  // The error page's text (a string-table key) and whether the fatal mascot shows.
  struct ErrorMessage {
    std::string key;
    bool fatal = false;
    friend bool operator==(const ErrorMessage&, const ErrorMessage&) = default;
  };
  // The error page for a failed load, or nothing for a failure that shows none: a cancelled
  // load, a plug-in load, and errors of other domains.
  static std::optional<ErrorMessage> messageForError(const platform::Error& error);
  // Whether a load of `url` for `type` stays in the web view (http, https, about, and every
  // load of type Other of those schemes); everything else is routed as a link.
  static bool loadsInPlace(const platform::Url& url, ui::WebNavigationType type);

  static std::shared_ptr<WebBrowserViewController> create(Dependencies dependencies = {});
  ~WebBrowserViewController() override;

  // ZubWebBrowserScreen
  void loadUrl(const platform::Url& url) override;
  void goBack() override;
  void goForward() override;
  void refresh() override;
  void stopLoading() override;
  bool navigationHidden() const override { return navigationHidden_; }
  void setNavigationHidden(bool hidden) { navigationHidden_ = hidden; }

  const std::optional<platform::Url>& url() const { return url_; }
  const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
  // The error page shown, or null.
  const std::shared_ptr<ui::View>& errorView() const { return errorView_; }
  // The loading overlay, once made; it is on screen only while a first load runs.
  const std::shared_ptr<ZubLoadingView>& progressOverlay() const { return progressOverlay_; }
  // The backdrop behind the page: a soft shadow along the top edge of the screen's view, just
  // below the top bars, seen while the page fades in.
  const std::shared_ptr<ui::ImageView>& backgroundView() const { return backgroundView_; }
  // Set by a stop while a load runs: the stopped load's failure, if the web view reports one, is
  // dropped. Cleared by that failure, by the next load that starts, and when the view loads.
  bool stopping() const { return stopping_; }

  // Fades the page in; loads `url` only when the web view has loaded nothing yet.
  void displayWebview();
  // Back and forward follow the web view's history; with the navigation hidden, the browser
  // box shows exactly while there is a page to go back to.
  void setupNavigation();
  void showProgressOverlay();
  void fadeOutProgressOverlay();
  // Replaces the error page shown, if any, with one for `message`.
  void showErrorMessage(const std::string& message, ui::WebView& webView, bool fatal);

  // The opener of the links the page does not load (its alerts, for tests).
  ui::ExternalLinkOpener& linkOpener() { return *linkOpener_; }

  // ui::WebViewDelegate
  bool shouldStartLoad(ui::WebView& webView, const platform::Url& url,
                       ui::WebNavigationType type) override;
  // A new load replaces the error page, if one shows.
  void didStartLoad(ui::WebView& webView) override;
  void didFinishLoad(ui::WebView& webView) override;
  void didFailLoad(ui::WebView& webView, const platform::Error& error) override;

  // ui::ViewController
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

 protected:
  void loadView() override;
  void viewDidLoad() override;

 private:
  struct Private {};

 public:
  WebBrowserViewController(Private, Dependencies dependencies);

 private:
  std::weak_ptr<WebBrowserViewController> weakSelf();
  bool isShown() const;
  void removeErrorPage();

  Dependencies dependencies_;
  std::unique_ptr<ui::ExternalLinkOpener> linkOpener_;
  std::optional<platform::Url> url_;
  bool navigationHidden_ = false;
  std::shared_ptr<ui::WebView> webView_;
  std::shared_ptr<ZubLoadingView> progressOverlay_;
  std::shared_ptr<ui::ImageView> backgroundView_;
  bool stopping_ = false;
  std::shared_ptr<ui::View> errorView_;
  // The tiled backdrop under the error page, covering the page view.
  std::shared_ptr<ui::View> errorBackdrop_;
  // Bumped each time the overlay is shown: a fade-out that finishes after the overlay was shown
  // again leaves it in place.
  uint64_t overlayGeneration_ = 0;
};
