/*
 * Decides by scheme, host and path where a tapped link goes: to the link opener, to the
 * application's own handler, through the referral follower or into the in-app browser. A tracked
 * link takes a detour: a loading view covers the host view while the follower works, and the
 * result goes to the link opener. The follower is created on first use and kept for later links.
 * Links that match no branch are ignored.
 */
#include "app/main/ZubURLRouter.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "app/interfaces/ZubWebBrowserScreen.h"
#include "app/main/ZubLoadingView.h"
#include "app/main/ZubReferralFollower.h"
#include "platform/Log.h"
#include "platform/WeakCall.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"

std::shared_ptr<ZubURLRouter> ZubURLRouter::create(Services services) {
  return std::make_shared<ZubURLRouter>(Private{}, std::move(services));
}

ZubURLRouter::ZubURLRouter(Private, Services services) : services_(std::move(services)) {}

ZubURLRouter::~ZubURLRouter() {
  if (referralFollower_) referralFollower_->cancel();
}

void ZubURLRouter::handleURL(const platform::Url& url) {
  const std::string& scheme = url.scheme();
  if (scheme == "tel" || scheme == "itms") {
    // The user is told when the desktop may not open it, or no program took it.
    linkOpener_.open(url, /*tapped=*/true);
    return;
  }
  if (scheme == "zub") {
    if (services_.openApplicationURL) services_.openApplicationURL(url.absoluteString());
    return;
  }
  std::vector<std::string> components = url.pathComponents();
  // The size test guards the index. This check precedes the general web branch, which would
  // otherwise take tracked links as ordinary pages.
  if (url.host() == ZubReferralFollower::referralHost() && components.size() > 1 &&
      components[1] == "ct") {
    openReferralURL(url);
    return;
  }
  if (scheme == "http" || scheme == "https") openURLInBrandedBrowser(url.absoluteString());
}

void ZubURLRouter::openReferralURL(const platform::Url& url) {
  // A second tracked link is ignored during a walk, before the loading view and stored URL of the
  // first are disturbed.
  if (referralFollower_ && referralFollower_->isFollowing()) return;
  if (!referralFollower_) {
    referralFollower_ = services_.makeReferralFollower ? services_.makeReferralFollower() : nullptr;
    // Covers both a missing factory and one that returns null.
    if (!referralFollower_) referralFollower_ = ZubReferralFollower::create();
  }
  removeLoadingView();
  // The previous link's destination must not linger if this walk fails.
  iTunesURL_.reset();
  if (auto host = services_.overlayHost ? services_.overlayHost() : nullptr) {
    loadingView_ = std::make_shared<ZubLoadingView>(host->bounds());
    host->addSubview(loadingView_);
  }
  // The follower posts its completion instead of calling it here, so referralEnded() runs after
  // this method has put up the loading view.
  bool started = referralFollower_->follow(
      url,
      platform::weakCallback(weak_from_this(),
                             [](ZubURLRouter& self, platform::Result<platform::Url> destination) {
                               self.referralEnded(destination);
                             }));
  // A refused link gets no completion, so nothing else would take the view down.
  if (!started) removeLoadingView();
}

void ZubURLRouter::referralEnded(const platform::Result<platform::Url>& destination) {
  if (destination.ok()) {
    iTunesURL_ = *destination;
    std::string scheme = destination->scheme();
    // Schemes are case-insensitive: "HTTPS" becomes "https" and counts as a web page below.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A web page opens at once; a redirect that went on to another kind of link by itself waits
    // for the user's word.
    linkOpener_.open(*destination, /*tapped=*/scheme == "http" || scheme == "https");
  } else {
    ZUB_LOG_INFO("ZubURLRouter: tracked link not followed: %s",
                 destination.error().toString().c_str());
  }
  // Reached on success and failure alike, so the loading view does not outlast the walk.
  removeLoadingView();
}

void ZubURLRouter::removeLoadingView() {
  if (loadingView_) loadingView_->removeFromSuperview();
  loadingView_.reset();
}

bool ZubURLRouter::openURLInBrandedBrowser(const std::string& text) {
  platform::Result<platform::Url> url = platform::Url::parse(text);
  // A relative URL has no scheme or host to load from, so it is refused like unparsable text.
  if (!url.ok() || !url->isAbsolute()) return false;
  // Without a browser factory the link goes to the desktop, provided something there can open it.
  if (!services_.makeWebBrowser) {
    if (!ui::Application::shared().canOpenURL(url->absoluteString())) return false;
    linkOpener_.open(*url, /*tapped=*/true);
    return true;
  }
  auto browser = services_.makeWebBrowser();
  auto navigation = services_.navigation ? services_.navigation() : nullptr;
  // Both are checked before the push, so a false result leaves the navigation stack as it was.
  if (!browser || !navigation) return false;
  navigation->pushViewController(browser, true);
  browser->loadUrl(*url);
  return true;
}
