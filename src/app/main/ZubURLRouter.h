#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/Url.h"
#include "ui/ExternalLinkOpener.h"

class ZubLoadingView;
class ZubReferralFollower;
class ZubWebBrowserScreen;

namespace ui {
class NavigationController;
class View;
}  // namespace ui

// Sends a tapped link where it belongs, by scheme, host and path (first match wins, exact and
// case-sensitive): "tel" and "itms" to the desktop (which opens only the schemes it allows; the
// user is told when a link cannot be opened, or no program took it), "zub"
// to the application (`openApplicationURL`), a tracked link (the referral host, first path
// segment "ct", whatever the scheme) to openReferralURL, "http" and "https" to
// openURLInBrandedBrowser; anything else is ignored.
//
//   ZubURLRouter::Services services;
//   services.openApplicationURL = [app](const std::string& url) { app->openURL(url); };
//   services.navigation = [main] { return main->navigationController(); };
//   services.overlayHost = [main] { return main->view(); };
//   auto router = ZubURLRouter::create(std::move(services));
//   router->handleURL(platform::Url::parse("https://example.org/").value());
//
// Main loop only.
class ZubURLRouter : public std::enable_shared_from_this<ZubURLRouter> {
  struct Private {};

 public:
  struct Services {
    // A "zub" URL handed to the application.
    std::function<void(const std::string&)> openApplicationURL;
    // Makes the in-app web browser; empty: web links are handed to the desktop's browser.
    std::function<std::shared_ptr<ZubWebBrowserScreen>()> makeWebBrowser;
    // Makes the follower of tracked links; empty or null: ZubReferralFollower::create().
    std::function<std::shared_ptr<ZubReferralFollower>()> makeReferralFollower;
    // The stack the browser is pushed on, and the view the tracked link's overlay covers.
    std::function<std::shared_ptr<ui::NavigationController>()> navigation;
    std::function<std::shared_ptr<ui::View>()> overlayHost;
  };

  static std::shared_ptr<ZubURLRouter> create(Services services);
  ZubURLRouter(Private, Services services);
  ~ZubURLRouter();

  void handleURL(const platform::Url& url);
  // Follows a tracked link under a loading overlay and hands its destination to the desktop: a
  // web page at once; where a redirect led to another scheme only once the user agrees, and
  // when the desktop may not open it the user is told so (ui::ExternalLinkOpener). One at a
  // time: a link routed here while another is followed is ignored.
  void openReferralURL(const platform::Url& url);
  // Pushes the in-app web browser with `text` as its first page (or, with no browser, hands it
  // to the desktop, which tells later when it could not open it); false when `text` is no
  // absolute URL or nothing may open it.
  bool openURLInBrandedBrowser(const std::string& text);

  // The overlay of the tracked link being followed, or null.
  const std::shared_ptr<ZubLoadingView>& loadingView() const { return loadingView_; }
  // The destination of the last tracked link, once reached; nothing while a link is followed
  // and after one that failed.
  const std::optional<platform::Url>& iTunesURL() const { return iTunesURL_; }
  // The opener of the links handed to the desktop (its alerts, for tests).
  ui::ExternalLinkOpener& linkOpener() { return linkOpener_; }

 private:
  void referralEnded(const platform::Result<platform::Url>& destination);
  void removeLoadingView();

  Services services_;
  std::shared_ptr<ZubReferralFollower> referralFollower_;
  std::shared_ptr<ZubLoadingView> loadingView_;
  std::optional<platform::Url> iTunesURL_;
  ui::ExternalLinkOpener linkOpener_;
};
